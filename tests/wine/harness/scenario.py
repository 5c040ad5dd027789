"""Marking scenario functions and running them.

    @scenario
    def host_answers(ctx): ...

    @scenario(archs=("x86_64",), locale="ko_KR.UTF-8")
    def korean_paths(ctx): ...

A scenario passes when it returns; it fails on ScenarioFailure, a failed
assert or any other exception.
"""

import functools
import subprocess
import traceback
from collections import namedtuple

from .context import Context
from .errors import ScenarioFailure
from .wine import DEFAULT_LOCALE

Scenario = namedtuple("Scenario", "name function archs locale module")
Outcome = namedtuple("Outcome", "passed reason report")

ALL_ARCHS = ("i686", "x86_64")
registered = []


def scenario(function=None, *, archs=ALL_ARCHS, locale=None):
    def mark(f):
        registered.append(Scenario(f.__name__, f, tuple(archs), locale or DEFAULT_LOCALE,
                                   f.__module__))
        return f
    return mark(function) if function is not None else mark


@functools.lru_cache(maxsize=None)
def _generated_locales():
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=False)
    return {_normal(name) for name in listed.stdout.split()}


def _normal(locale):
    return locale.lower().replace("-", "")


def run_scenario(entry, prefix, build_dir, arch, work_root):
    if _normal(entry.locale) not in _generated_locales():
        # Wine would decode the command line wrongly and fail the scenario
        # somewhere far from the cause.
        return Outcome(False, f"the {entry.locale} locale is not generated here "
                              "(scripts/setup.sh makes it)", "")
    folder = work_root / f"{entry.name}-{arch}"
    ctx = Context(prefix, build_dir, arch, folder, entry.locale)
    try:
        entry.function(ctx)
        return Outcome(True, "", "")
    except ScenarioFailure as failure:
        reason = str(failure)
    except AssertionError as failure:
        frame = traceback.extract_tb(failure.__traceback__)[-1]
        reason = f"assertion at {frame.filename.rsplit('/', 1)[-1]}:{frame.lineno}: " \
                 f"{failure or frame.line}"
    except Exception as failure:  # a fault in the scenario or harness is a failure too
        reason = "".join(traceback.format_exception_only(type(failure), failure)).strip()
        reason += "\n" + "".join(traceback.format_tb(failure.__traceback__)[-3:])
    finally:
        try:
            ctx.close()
        except Exception as failure:
            print(f"  (cleaning up after {entry.name} [{arch}] failed: {failure})")
    return Outcome(False, reason, ctx.report())
