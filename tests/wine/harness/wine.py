"""The Wine prefix the tests run in, and running Windows programs in it.

Each program is started with the Wine loader of its own bitness (read
from its PE header): started through the other loader, Wine hands it to
a `start.exe /exec` process of its own, and the process the harness
holds is no longer the program.
"""

import os
import shutil
import struct
import subprocess
from pathlib import Path

from .bits import LOADERS_32
from .errors import ScenarioFailure, wait_for
from .helpers import run_helper
from .processes import WINE_DEBUG, RunResult

DEFAULT_LOCALE = "C.UTF-8"  # UTF-8 arguments arrive intact, ANSI code page 1252

_LOADER_CANDIDATES = {
    32: [*LOADERS_32, "wine"],
    64: ["/usr/lib/wine/wine64", "/usr/lib/x86_64-linux-gnu/wine/wine64", "wine64", "wine"],
}


def _find_program(candidates):
    for candidate in candidates:
        found = shutil.which(candidate)
        if found:
            return found
    raise ScenarioFailure(f"none of {candidates} is installed")


def pe_bits(path):
    """32 or 64 for a PE executable; None when `path` is not one."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return None
    if head[:2] != b"MZ" or len(head) < 0x40:
        return None
    offset = struct.unpack_from("<I", head, 0x3C)[0]
    if head[offset:offset + 4] != b"PE\0\0":
        return None
    machine = struct.unpack_from("<H", head, offset + 4)[0]
    return {0x14C: 32, 0x8664: 64}.get(machine)


# The first program of a fresh wineserver takes seconds, and much more on
# two loaded cores; the bound only keeps a broken Wine from hanging the run.
KEEPER_READY_SECONDS = 180


def desktop_keeper(build_dir):
    """The desktop keeper stand-in of the build under `build_dir` (the
    x86_64 one, which runs on every machine), or None when neither build
    has made one."""
    for arch in ("x86_64", "i686"):
        path = Path(build_dir) / arch / "standins" / "desktop_keeper.exe"
        if path.is_file():
            return path
    return None


class Prefix:
    """One WINEARCH=win64 prefix with a wineserver kept alive for the run,
    and with it, when given a desktop keeper, one desktop process."""

    def __init__(self, path):
        self.path = Path(path).resolve()
        self._keeper = None

    def base_env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        # Wine's errors and its module loading go to each program's stderr
        # file: a start Wine failed, or a process it set up wrongly, names
        # its cause there (harness.processes keeps them apart).
        env.update(WINEPREFIX=str(self.path), WINEARCH="win64", WINEDEBUG=WINE_DEBUG,
                   WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL=DEFAULT_LOCALE)
        return env

    def _tool(self, args, timeout, capture=False):
        # Not captured unless asked: `wineserver -p` leaves a server behind
        # that would hold a pipe open to the end of the run.
        output = subprocess.PIPE if capture else subprocess.DEVNULL
        done = subprocess.run(args, env=self.base_env(), stdin=subprocess.DEVNULL,
                              stdout=output, stderr=output, timeout=timeout, check=False)
        return RunResult(done.returncode, done.stdout or b"", done.stderr or b"")

    def prepare(self, keep=False, keeper=None):
        """Makes the prefix (unless `keep` and it exists) and starts its
        wineserver, then `keeper` (tests/wine/standins/desktop_keeper.cpp)
        when given: Wine's desktop process then lives from here to `stop`,
        started by no scenario and never killed by one's clean-up."""
        if not (keep and (self.path / "drive_c" / "windows").is_dir()):
            self.stop()
            shutil.rmtree(self.path, ignore_errors=True)
            self.path.parent.mkdir(parents=True, exist_ok=True)
            # Through the 64-bit loader: the `wineboot` wrapper starts the 32-bit
            # one, which a kernel without 32-bit support cannot run. A win64
            # prefix made this way still runs 32-bit programs where they can run.
            self._tool([self.loader(64), "wineboot", "-i"], timeout=600)
            if not (self.path / "drive_c" / "windows").is_dir():
                raise ScenarioFailure(f"wineboot did not make a prefix at {self.path}")
            # Without the null driver every window would need a display.
            command = [self.loader(64), "reg", "add", r"HKCU\Software\Wine\Drivers",
                       "/v", "Graphics", "/d", "null", "/f"]
            run_helper(lambda: self._tool(command, timeout=120, capture=True),
                       " ".join(command[1:]))
        # Stopped whatever it is: the display driver set above is read when
        # the wineserver starts, and a server of this prefix left by an
        # earlier run may live outside this run's namespace
        # (harness.namespace), where it could not start 32-bit programs.
        self.stop()
        self._tool(["wineserver", "-p"], timeout=60)
        if keeper:
            self._start_keeper(Path(keeper))

    def keeper_output(self):
        """Where the desktop keeper's output (and the desktop process's,
        which it inherits) goes."""
        return self.path.parent / f"{self.path.name}-desktop.log"

    def _start_keeper(self, keeper):
        output = self.keeper_output()
        env = self.base_env()
        env["PELVANE_TEST_LOG_DIR"] = self.to_windows(output.parent)
        with open(output, "wb") as out:
            # stdin stays open in this process only: when the run ends,
            # however it ends, the keeper reads its end and goes.
            self._keeper = subprocess.Popen([self.loader(pe_bits(keeper) or 64), str(keeper)],
                                            env=env, stdin=subprocess.PIPE, stdout=out,
                                            stderr=subprocess.STDOUT)

        def ready():
            if self._keeper.poll() is not None:
                raise ScenarioFailure(
                    f"the desktop keeper ended with code {self._keeper.returncode}: "
                    f"{output.read_bytes()[-2000:].decode(errors='replace')}")
            return b"ready" in [line.rstrip(b"\r") for line in output.read_bytes().splitlines()]

        wait_for(ready, timeout=KEEPER_READY_SECONDS, what=f"the desktop keeper's ready ({output})")

    def stop(self):
        if self._keeper is not None:
            keeper, self._keeper = self._keeper, None
            keeper.stdin.close()
            try:
                keeper.wait(timeout=30)
            except subprocess.TimeoutExpired:
                keeper.kill()
                keeper.wait(timeout=30)
        if self.path.exists():
            self._tool(["wineserver", "-k"], timeout=60)

    @staticmethod
    def loader(bits):
        return _find_program(_LOADER_CANDIDATES[bits])

    def command(self, exe, args):
        """The Linux command line that runs `exe` (a path, or a Windows
        program name such as "reg") with `args`."""
        local = exe
        if len(str(exe)) > 2 and str(exe)[1] == ":":
            local = self.to_linux(exe)
        bits = pe_bits(local) or 64
        return [self.loader(bits), str(exe), *[str(a) for a in args]]

    # Paths --------------------------------------------------------------

    def to_windows(self, path):
        """Linux path -> Windows path through drive Z: (Wine maps it to /)."""
        return "Z:" + str(Path(path).absolute()).replace("/", "\\")

    def to_linux(self, windows_path):
        drive, _, rest = str(windows_path).partition(":")
        if len(drive) != 1:
            raise ValueError(f"not a drive path: {windows_path!r}")
        root = (self.path / "dosdevices" / f"{drive.lower()}:").resolve()
        parts = [p for p in rest.replace("\\", "/").split("/") if p]
        return Path(root, *parts) if parts else root


def windows_join(*parts):
    return "\\".join(p.rstrip("\\") for p in parts)

