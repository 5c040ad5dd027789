#!/usr/bin/env python3
"""Runs the Wine scenarios (tests/wine/scenarios/test_*.py) for each
architecture against the programs built under the build folder.

    run_wine_tests.py [--build-dir build] [--arch i686 --arch x86_64]
                      [-k substring] [--keep-prefix]

Prints first whether this machine runs 32-bit programs (unless the run
that started this one already said so and handed the answer down in
PELVANE_32BIT), then one line per scenario and architecture, the logs of
each failure, and at the end, for each build, what ran and what was
skipped, the real viewers apart, what was not tested at all, and
"N passed, N failed, N skipped". A scenario that needs a 32-bit program on
a machine that runs none is skipped with the reason. Exits 1 when any
failed, or when nothing at all could run.
"""

import argparse
import importlib
import os
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "scenarios"))

from harness import Prefix, bits, namespace  # noqa: E402
from harness.errors import ScenarioFailure  # noqa: E402
from harness.scenario import (ALL_ARCHS, FAILED, PASSED, SKIPPED, registered,  # noqa: E402
                              run_scenario, summary)


def load_scenarios():
    for path in sorted((HERE / "scenarios").glob("test_*.py")):
        importlib.import_module(path.stem)
    names = [s.name for s in registered]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        sys.exit(f"scenario names used twice: {', '.join(sorted(duplicates))}")
    return list(registered)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=str(HERE.parent.parent / "build"))
    parser.add_argument("--arch", action="append", choices=ALL_ARCHS)
    parser.add_argument("-k", dest="keywords", action="append", default=[],
                        help="run only scenarios whose name holds this (given again: any of them)")
    parser.add_argument("--keep-prefix", action="store_true",
                        help="reuse the prefix of an earlier run when there is one")
    options = parser.parse_args()
    build_dir = Path(options.build_dir).resolve()
    archs = options.arch or list(ALL_ARCHS)

    scenarios = [s for s in load_scenarios()
                 if not options.keywords or any(k in s.name for k in options.keywords)]
    handed_down = bool(os.environ.get(bits.ENV))
    support = bits.support()
    if not handed_down:
        print(bits.describe(support), flush=True)
    # Every Wine call from here on is made as harness.namespace says:
    # the run starts again there (once), the answer handed down.
    namespace.enter(support)
    prefix = Prefix(build_dir / "wine" / "prefix")
    work_root = build_dir / "wine" / "work"
    counts = {PASSED: 0, FAILED: 0, SKIPPED: 0}
    results = []
    try:
        try:
            prefix.prepare(keep=options.keep_prefix)
        except (ScenarioFailure, OSError) as failure:
            print(f"FAIL preparing the Wine prefix: {failure}")
            return 1
        for entry in scenarios:
            for arch in archs:
                if arch not in entry.archs:
                    continue
                began = time.monotonic()
                outcome = run_scenario(entry, prefix, build_dir, arch, work_root, support)
                took = f"({time.monotonic() - began:.1f} s)"
                counts[outcome.status] += 1
                results.append((entry, arch, outcome))
                if outcome.status == PASSED:
                    print(f"ok {entry.name} [{arch}] {took}", flush=True)
                elif outcome.status == SKIPPED:
                    print(f"skip {entry.name} [{arch}]: {outcome.reason}", flush=True)
                else:
                    print(f"FAIL {entry.name} [{arch}] {took}: {outcome.reason}")
                    for line in outcome.report.splitlines():
                        print("    " + line)
                    sys.stdout.flush()
    except KeyboardInterrupt:
        print("interrupted")
        counts[FAILED] += 1
    finally:
        prefix.stop()
    print("== what this run tested")
    print(bits.describe(support))
    for line in summary(results, archs):
        print(line)
    print(f"{counts[PASSED]} passed, {counts[FAILED]} failed, {counts[SKIPPED]} skipped")
    if counts[PASSED] + counts[FAILED] == 0:
        print("FAIL: no scenario could run here")
        return 1
    return 1 if counts[FAILED] else 0


if __name__ == "__main__":
    sys.exit(main())
