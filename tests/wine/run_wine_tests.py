#!/usr/bin/env python3
"""Runs the Wine scenarios (tests/wine/scenarios/test_*.py) for each
architecture against the programs built under the build folder.

    run_wine_tests.py [--build-dir build] [--arch i686 --arch x86_64]
                      [-k substring] [--keep-prefix] [--jobs N] [--i686-all]

Prints first whether this machine runs 32-bit programs (unless the run
that started this one already said so and handed the answer down in
PELVANE_32BIT), then one line per scenario and architecture, the logs of
each failure, and at the end, for each build, what ran and what was
skipped, the real viewers apart, what was not tested at all, and
"N passed, N failed, N skipped". A scenario that needs a 32-bit program on
a machine that runs none is skipped with the reason. Exits 1 when any
failed, or when nothing at all could run.

Where 32-bit programs run only through qemu (harness/bits.py), a 32-bit
start costs three to four times a 64-bit one, and the i686 build runs the
named set QEMU_SET describes unless --i686-all is given; the closing lines
say so. With --jobs N, N scenarios run at once, each in a prefix of its own
(<build>/wine/prefix, prefix-2, ...).
"""

import argparse
import importlib
import os
import queue
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "scenarios"))

from harness import Prefix, bits, namespace  # noqa: E402
from harness.wine import desktop_keeper  # noqa: E402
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


QEMU_SET = ("every real-viewer scenario, every crossing of 32- and 64-bit programs and "
            "each scenario file's first scenario")


def in_qemu_set(entry, first_of_module):
    """Whether the i686 run of `entry` is in the set run where 32-bit
    programs run only through qemu: a real viewer, a crossing (a scenario
    that starts a 32-bit program whatever its build), or the first
    scenario of its file, which is that behaviour's main path."""
    return bool(entry.viewer or entry.needs_32bit or entry.name in first_of_module)


def plan(scenarios, archs, support, i686_all):
    """(the (scenario, arch) runs in order, the i686 runs left out)."""
    first = {}
    for entry in scenarios:
        first.setdefault(entry.module, entry.name)
    first_of_module = set(first.values())
    runs, left_out = [], []
    for entry in scenarios:
        for arch in archs:
            if arch not in entry.archs:
                continue
            if arch == "i686" and support.how == bits.QEMU and not i686_all and \
                    not in_qemu_set(entry, first_of_module):
                left_out.append(entry)
                continue
            runs.append((entry, arch))
    return runs, left_out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=str(HERE.parent.parent / "build"))
    parser.add_argument("--arch", action="append", choices=ALL_ARCHS)
    parser.add_argument("-k", dest="keywords", action="append", default=[],
                        help="run only scenarios whose name holds this (given again: any of them)")
    parser.add_argument("--keep-prefix", action="store_true",
                        help="reuse the prefix of an earlier run when there is one")
    parser.add_argument("--jobs", type=int, default=1,
                        help="scenarios run at once, each in a prefix of its own")
    parser.add_argument("--i686-all", action="store_true",
                        help="where 32-bit programs run through qemu, run every i686 scenario, "
                             "not only " + QEMU_SET)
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
    runs, left_out = plan(scenarios, archs, support, options.i686_all)
    jobs = max(1, min(options.jobs, len(runs)))
    prefixes = [Prefix(build_dir / "wine" / ("prefix" if n == 0 else f"prefix-{n + 1}"))
                for n in range(jobs)]
    work_root = build_dir / "wine" / "work"
    counts = {PASSED: 0, FAILED: 0, SKIPPED: 0}
    results = []
    printing = threading.Lock()
    todo = queue.Queue()
    for run in runs:
        todo.put(run)
    stopping = threading.Event()

    def worker(prefix):
        while not stopping.is_set():
            try:
                entry, arch = todo.get_nowait()
            except queue.Empty:
                return
            began = time.monotonic()
            outcome = run_scenario(entry, prefix, build_dir, arch, work_root, support)
            took = f"({time.monotonic() - began:.1f} s)"
            with printing:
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

    def prepare(prefix, failures):
        try:
            prefix.prepare(keep=options.keep_prefix, keeper=desktop_keeper(build_dir))
        except (ScenarioFailure, OSError) as failure:
            failures.append(f"FAIL preparing the Wine prefix {prefix.path}: {failure}")

    def in_threads(target, args_of):
        threads = [threading.Thread(target=target, args=args_of(p), daemon=True)
                   for p in prefixes]
        for thread in threads:
            thread.start()
        for thread in threads:
            while thread.is_alive():
                thread.join(0.5)

    began = time.monotonic()
    try:
        failures = []
        in_threads(prepare, lambda p: (p, failures))
        if failures:
            print("\n".join(failures))
            return 1
        in_threads(worker, lambda p: (p,))
    except KeyboardInterrupt:
        stopping.set()
        print("interrupted")
        counts[FAILED] += 1
    finally:
        for prefix in prefixes:
            prefix.stop()
    print("== what this run tested")
    print(bits.describe(support))
    if left_out:
        print(f"i686 build through qemu: the named set ({QEMU_SET}); "
              f"{len(left_out)} other i686 scenario(s) not run: --i686-all runs them.")
    elif support.how == bits.QEMU and "i686" in archs:
        print("i686 build through qemu: every scenario (--i686-all).")
    for line in summary(results, archs):
        print(line)
    print(f"Wine scenarios took {(time.monotonic() - began) / 60:.1f} min "
          f"({jobs} at once).")
    print(f"{counts[PASSED]} passed, {counts[FAILED]} failed, {counts[SKIPPED]} skipped")
    if counts[PASSED] + counts[FAILED] == 0:
        print("FAIL: no scenario could run here")
        return 1
    return 1 if counts[FAILED] else 0


if __name__ == "__main__":
    sys.exit(main())
