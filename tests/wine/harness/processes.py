"""Running and starting Windows programs, always within a time bound.

Output goes to files, not pipes: a program Pelvane starts may inherit
its standard handles and outlive it, and a pipe would then keep the
harness waiting for that program instead of the one it ran.
"""

import itertools
import os
import re
import signal
import subprocess
import time
from collections import namedtuple
from pathlib import Path

from .errors import HarnessFailure, ScenarioFailure


class RunResult(namedtuple("RunResult", "code stdout stderr")):
    """How a program ended. `stderr` is what the program wrote; `wine`
    (not part of the tuple) holds the lines Wine wrote of its own."""

    wine = ()

    def with_wine(self, lines):
        self.wine = tuple(lines)
        return self


# What Wine writes of its own into each program's stderr file: its errors,
# and how it loaded (or failed to load) each module.
WINE_DEBUG = "-all,err+all,warn+module"
# A line of Wine's debug channels: "0024:err:module:..." (thread id, or
# process and thread ids with +pid), or with no id at all before the
# process has its first thread ("err:virtual:virtual_alloc_first_teb wine:
# failed to map the shared user data: c0000018").
_DEBUG_LINE = re.compile(rb"^(?:[0-9a-f]{4,8}:){0,2}(?:err|warn|fixme|trace):")


def wine_debug_lines(data):
    """The lines of a stderr file that Wine's debug channels wrote."""
    return [line for line in data.splitlines() if _DEBUG_LINE.match(line)]


def without_wine_debug(data):
    """A stderr file as the program wrote it: Wine's debug lines left out."""
    return b"".join(line for line in data.splitlines(keepends=True)
                    if not _DEBUG_LINE.match(line))

_counter = itertools.count(1)


class Process:
    """A started Windows program; kill() ends it (by its process id)."""

    def __init__(self, command, env, cwd, output_dir, label):
        number = next(_counter)
        self.label = label
        self.command = command
        # Wine's own lines are kept apart only when they are the harness's;
        # a scenario that asks Wine for a trace reads it in stderr().
        self.own_stderr = env.get("WINEDEBUG") == WINE_DEBUG
        self.stdout_path = Path(output_dir) / f"{number:03d}-{label}.stdout"
        self.stderr_path = Path(output_dir) / f"{number:03d}-{label}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=err)

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """The exit code; ScenarioFailure (after killing it) when it does not end in time."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise ScenarioFailure(
                f"{self.label} did not end within {timeout:g}s: {' '.join(self.command)}")

    def kill(self):
        if self.popen.poll() is None:
            try:
                os.kill(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass

    def stdout(self):
        return self.stdout_path.read_bytes()

    def stderr(self):
        """What the program wrote to stderr (all of the file when the
        scenario chose Wine's debug channels itself)."""
        data = self.stderr_path.read_bytes()
        return without_wine_debug(data) if self.own_stderr else data

    def wine_lines(self):
        """What Wine wrote of its own: its debug lines, its "wine: " lines
        and its debugger's report of a crash."""
        data = self.stderr_path.read_bytes()
        return [line for line in data.splitlines() if _DEBUG_LINE.match(line) or
                line.startswith((b"wine: ", b"Unhandled exception: "))]


def tagged(tag_name, tag_value, holding=None):
    """Ids of the processes whose environment carries `tag_name=tag_value`
    (and whose command line holds `holding`, case ignored, when given):
    those a scenario started, directly or through the program under test.
    The prefix's wineserver is never one of them."""
    marker = f"{tag_name}={tag_value}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            environ = (entry / "environ").read_bytes()
            command = (entry / "cmdline").read_bytes().lower() if holding else b""
        except OSError:
            continue
        if marker in environ.split(b"\0") and not _is_wineserver(entry) and \
                (holding is None or holding.lower().encode() in command):
            found.append(int(entry.name))
    return found


def kill_and_wait(pids, timeout=15):
    """Kills the processes `pids` and waits until each has ended: a program
    killed but still ending may still hold its windows, files and names."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    deadline = time.monotonic() + timeout
    left = [pid for pid in pids if _alive(pid)]
    while left:
        if time.monotonic() >= deadline:
            raise HarnessFailure(f"processes {left} still there {timeout:g}s after being killed")
        time.sleep(0.03)
        left = [pid for pid in left if _alive(pid)]


def kill_tagged(tag_name, tag_value):
    """Kills, by id, the processes `tagged` finds, and waits for their end."""
    kill_and_wait(tagged(tag_name, tag_value))


def _alive(pid):
    """Running: neither gone nor a zombie waiting to be reaped."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat.rsplit(")", 1)[-1].split()[0] not in ("Z", "X")


def _is_wineserver(entry):
    # A wineserver started on demand by a tagged program serves the whole
    # prefix: it is stopped with the prefix, not with the scenario.
    try:
        return os.path.basename(os.readlink(entry / "exe")).startswith("wineserver")
    except OSError:
        return False
