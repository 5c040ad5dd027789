"""Marking scenario functions and running them.

    @scenario
    def host_answers(ctx): ...

    @scenario(archs=("x86_64",), locale="ko_KR.UTF-8")
    def korean_paths(ctx): ...

    @scenario(needs_32bit=True)     # starts a 32-bit program whatever its arch
    def crossing(ctx): ...

    @scenario(needs_32bit="the real viewer, a 32-bit program")  # says which one
    def real_viewer(ctx): ...

    @scenario(viewer="SumatraPDF 3.3.3 (64-bit)")  # the real viewer it drives
    def real_viewer_64(ctx): ...

A scenario passes when it returns; it fails on ScenarioFailure, a failed
assert or any other exception. On a machine that runs no 32-bit programs,
the i686 runs and those of scenarios marked needs_32bit are skipped with
the reason: never run, never counted as passed.
"""

import functools
import subprocess
import traceback
from collections import namedtuple

from .context import Context
from .errors import ScenarioFailure
from .wine import DEFAULT_LOCALE

# viewer: the real viewer the scenario drives, in words (None: stand-ins only).
Scenario = namedtuple("Scenario", "name function archs locale module needs_32bit viewer",
                      defaults=(None,))
Outcome = namedtuple("Outcome", "status reason report")  # status: PASSED, FAILED, SKIPPED

PASSED, FAILED, SKIPPED = "passed", "failed", "skipped"

ALL_ARCHS = ("i686", "x86_64")
registered = []


def scenario(function=None, *, archs=ALL_ARCHS, locale=None, needs_32bit=False, viewer=None):
    def mark(f):
        registered.append(Scenario(f.__name__, f, tuple(archs), locale or DEFAULT_LOCALE,
                                   f.__module__, needs_32bit, viewer))
        return f
    return mark(function) if function is not None else mark


@functools.lru_cache(maxsize=None)
def _generated_locales():
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=False)
    return {_normal(name) for name in listed.stdout.split()}


def _normal(locale):
    return locale.lower().replace("-", "")


def needs_32bit(entry, arch):
    return arch == "i686" or entry.needs_32bit


def run_scenario(entry, prefix, build_dir, arch, work_root, support):
    """Runs `entry` for `arch`; `support` is the machine's 32-bit answer
    (harness.bits.Support)."""
    if needs_32bit(entry, arch) and not support.can:
        what = "the i686 build" if arch == "i686" else "a 32-bit program"
        if arch != "i686" and isinstance(entry.needs_32bit, str):
            what = entry.needs_32bit
        return Outcome(SKIPPED, f"needs {what}, and {support.why}", "")
    if _normal(entry.locale) not in _generated_locales():
        # Wine would decode the command line wrongly and fail the scenario
        # somewhere far from the cause.
        return Outcome(FAILED, f"the {entry.locale} locale is not generated here "
                               "(scripts/setup.sh makes it)", "")
    folder = work_root / f"{entry.name}-{arch}"
    ctx = Context(prefix, build_dir, arch, folder, entry.locale)
    reason = None
    try:
        entry.function(ctx)
    except ScenarioFailure as failure:
        reason = str(failure)
    except AssertionError as failure:
        frame = traceback.extract_tb(failure.__traceback__)[-1]
        reason = f"assertion at {frame.filename.rsplit('/', 1)[-1]}:{frame.lineno}: " \
                 f"{failure or frame.line}"
    except Exception as failure:  # a fault in the scenario or harness is a failure too
        reason = "".join(traceback.format_exception_only(type(failure), failure)).strip()
        reason += "\n" + "".join(traceback.format_tb(failure.__traceback__)[-3:])
    # A crash of the program under test, or a stand-in that gave up, fails
    # the scenario whatever its checks found; a crash is never run again
    # (harness.context).
    faults = list(ctx.faults())
    if faults:
        reason = "\n".join(faults if reason is None else [reason, *faults])
    try:
        ctx.close()
    except Exception as failure:
        # What is left behind (a registry change, a process) would change
        # the scenarios after this one: the run fails here, not there.
        cleanup = f"cleaning up failed: {failure}"
        reason = cleanup if reason is None else reason + "\n" + cleanup
    if reason is None:
        return Outcome(PASSED, "", "")
    return Outcome(FAILED, reason, ctx.report())


STAND_INS = "the stand-ins only"


def summary(results, archs, every=ALL_ARCHS):
    """The lines that close a run: for each build, what ran and what was
    skipped, apart for each real viewer, and then what this run did not
    test at all; so that a green run where the i686 build or a viewer
    could not run never reads as if they had passed. `results` holds
    (scenario, arch, Outcome) of every scenario run or skipped; `archs`
    the builds asked for, out of `every`."""
    tally = {}  # (arch, viewer) -> {status: count}; reasons of the skips
    reasons = {}
    for entry, arch, outcome in results:
        key = (arch, entry.viewer or STAND_INS)
        tally.setdefault(key, {PASSED: 0, FAILED: 0, SKIPPED: 0})[outcome.status] += 1
        if outcome.status == SKIPPED:
            reasons.setdefault(key, outcome.reason)

    def counts(c):
        return f"{c[PASSED]} passed, {c[FAILED]} failed, {c[SKIPPED]} skipped"

    lines, untested = [], []
    for arch in every:
        if arch not in archs:
            lines.append(f"{arch} build: NOT RUN, not asked for (--arch)")
            untested.append(f"the {arch} build")
            continue
        # The stand-ins first, then each real viewer.
        groups = sorted(((viewer, c) for (a, viewer), c in tally.items() if a == arch),
                        key=lambda g: (g[0] != STAND_INS, g[0]))
        if not groups:
            lines.append(f"{arch} build: no scenario selected")
            continue
        whole = {s: sum(c[s] for _, c in groups) for s in (PASSED, FAILED, SKIPPED)}
        ran = whole[PASSED] + whole[FAILED]
        if ran == 0:
            lines.append(f"{arch} build: NOT RUN, all {whole[SKIPPED]} skipped: "
                         f"{reasons.get((arch, groups[0][0]), '')}")
            untested.append(f"the {arch} build")
            continue
        lines.append(f"{arch} build: {counts(whole)}")
        for viewer, c in groups:
            label = viewer if viewer == STAND_INS else f"the real {viewer}"
            if c[PASSED] + c[FAILED] == 0:
                lines.append(f"  with {label}: NOT RUN, {c[SKIPPED]} skipped: "
                             f"{reasons[(arch, viewer)]}")
                untested.append(f"the {arch} build with {label}")
            else:
                lines.append(f"  with {label}: {counts(c)}")
                if c[SKIPPED]:
                    untested.append(f"{c[SKIPPED]} scenario(s) of the {arch} build with {label}")
    if untested:
        lines.append("Not tested in this run: " + "; ".join(untested) + ".")
    return lines
