"""Helper commands a scenario runs to set up or to look (cmd, attrib, reg).

Their exit code is checked, and their output is never read as a result
unless they succeeded. Wine now and then fails to start a program under
load ("Application could not be started ... ShellExecuteEx failed:
Internal error"); such a failure is tried again a few times and, when it
persists, reported as the harness's failure with the output.
"""

import re
import time

from .errors import HarnessFailure

ATTEMPTS = 3
# What Wine itself prints when it could not set up a process, before any
# of the program ran: its randomised heap over the page of the shared user
# data (c0000018), a loader or library it could not load or start.
WINE_START_FAILURES = (b"wine: failed to map the shared user data", b"wine: failed to start",
                       b"wine: could not load", b"could not exec the wine loader",
                       b"could not exec wineserver")
# What Wine prints when it could not start a program (cmd's own message
# for a failed start, and the loader's).
_START_FAILURES = (b"could not be started", b"ShellExecuteEx failed") + WINE_START_FAILURES
# A process that crashed, as Wine reports it (its own line, or winedbg's).
_CRASH = re.compile(rb"^(?:wine: Unhandled |Unhandled exception: )")
_ACCESS = re.compile(rb"access to (?:0x)?([0-9A-Fa-f]{1,16})\b")
# STATUS_INVALID_PARAMETER. A process whose win32u Wine did not attach
# gets it back from every USER call as a handle, and faults where that
# "handle" is used as a pointer: a read a little above it.
_INVALID_PARAMETER = 0xC000000D
_NEAR = 0x10000


def start_failed(result, speaks=False):
    """Whether `result` shows that Wine could not start a program. For a
    program that `speaks` (reg.exe says what it did, or why it failed, on
    every run), a failure with no word at all is one too: it never ran."""
    output = result.stdout + result.stderr
    if speaks and result.code != 0 and not output.strip():
        return True
    output = b"\n".join([output, *getattr(result, "wine", ())])
    return any(marker.lower() in output.lower() for marker in _START_FAILURES)


def wine_start_failure(lines):
    """The lines (Wine's own, harness.processes.Process.wine_lines) that
    say Wine could not start the process."""
    return [line for line in lines if any(m in line for m in WINE_START_FAILURES)]


def crash_lines(lines):
    """The lines of `lines` (Wine's own) that report a crash."""
    return [line for line in lines if _CRASH.match(line)]


def invalid_handle_signature(lines):
    """The lines of a crashed process that bear Wine's signature of a
    process set up without win32u: a fault on an address just above
    0xC000000D, and what Wine said about win32u. Empty without the fault."""
    faults = []
    for line in crash_lines(lines):
        found = _ACCESS.search(line)
        if found and 0 <= int(found.group(1), 16) - _INVALID_PARAMETER < _NEAR:
            faults.append(line)
    if not faults:
        return []
    return faults + [line for line in lines if b"win32u" in line.lower() and line not in faults]


def run_helper(run_once, what, ok=(0,), attempts=ATTEMPTS, pause=0.2, speaks=False):
    """Calls `run_once()` (-> RunResult) until it ends with a code in `ok`
    and without a failed start; at most `attempts` times, and only again
    after a failed start. Raises HarnessFailure otherwise."""
    for attempt in range(1, attempts + 1):
        result = run_once()
        if not start_failed(result, speaks):
            if result.code in ok:
                return result
            raise HarnessFailure(f"{what} ended with code {result.code}\n{_output(result)}")
        if attempt < attempts:
            time.sleep(pause * attempt)
    raise HarnessFailure(f"{what}: Wine failed to start a program {attempts} times in a row "
                         f"(last code {result.code})\n{_output(result)}")


def _output(result):
    text = []
    for name, data in (("stdout", result.stdout), ("stderr", result.stderr)):
        shown = data.decode("utf-8", errors="replace").strip()
        if len(shown) > 2000:
            shown = shown[:2000] + "..."
        text.append(f"  {name}: {shown!r}")
    return "\n".join(text)
