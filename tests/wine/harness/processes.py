"""Running and starting Windows programs, always within a time bound.

Output goes to files, not pipes: a program Pelvane starts may inherit
its standard handles and outlive it, and a pipe would then keep the
harness waiting for that program instead of the one it ran.
"""

import itertools
import os
import signal
import subprocess
from collections import namedtuple
from pathlib import Path

from .errors import ScenarioFailure

RunResult = namedtuple("RunResult", "code stdout stderr")

_counter = itertools.count(1)


class Process:
    """A started Windows program; kill() ends it (by its process id)."""

    def __init__(self, command, env, cwd, output_dir, label):
        number = next(_counter)
        self.label = label
        self.command = command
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
        return self.stderr_path.read_bytes()


def kill_tagged(tag_name, tag_value):
    """Kills, by id, the processes whose environment carries `tag_name=tag_value`:
    those a scenario started, directly or through the program under test."""
    marker = f"{tag_name}={tag_value}".encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            environ = (entry / "environ").read_bytes()
        except OSError:
            continue
        if marker in environ.split(b"\0") and not _is_wineserver(entry):
            try:
                os.kill(int(entry.name), signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def _is_wineserver(entry):
    # A wineserver started on demand by a tagged program serves the whole
    # prefix: it is stopped with the prefix, not with the scenario.
    try:
        return os.path.basename(os.readlink(entry / "exe")).startswith("wineserver")
    except OSError:
        return False
