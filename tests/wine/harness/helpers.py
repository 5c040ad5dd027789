"""Helper commands a scenario runs to set up or to look (cmd, attrib, reg).

Their exit code is checked, and their output is never read as a result
unless they succeeded. Wine now and then fails to start a program under
load ("Application could not be started ... ShellExecuteEx failed:
Internal error"); such a failure is tried again a few times and, when it
persists, reported as the harness's failure with the output.
"""

import time

from .errors import HarnessFailure

ATTEMPTS = 3
# What Wine prints when it could not start a program (cmd's own message
# for a failed start, and the loader's).
_START_FAILURES = (b"could not be started", b"ShellExecuteEx failed", b"wine: failed to start")


def start_failed(result, speaks=False):
    """Whether `result` shows that Wine could not start a program. For a
    program that `speaks` (reg.exe says what it did, or why it failed, on
    every run), a failure with no word at all is one too: it never ran."""
    output = result.stdout + result.stderr
    if speaks and result.code != 0 and not output.strip():
        return True
    return any(marker.lower() in output.lower() for marker in _START_FAILURES)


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
