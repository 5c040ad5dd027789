"""What a scenario gets: one fresh work folder for one architecture, and
the means to run programs in the prefix and look at what they did."""

import os
import shutil
from pathlib import Path

from . import logs
from .errors import HarnessFailure, ScenarioFailure, wait_for
from .helpers import (ATTEMPTS, crash_lines, invalid_handle_signature, run_helper, start_failed,
                      wine_start_failure)
from .processes import Process, RunResult, kill_tagged
from .registry import Registry
from .standins import DialogAnswerer, Host

TAG = "PELVANE_TEST_RUN_TAG"
_SHOWN = 4000  # characters of each log or output shown with a failure


class Context:
    def __init__(self, prefix, build_dir, arch, folder, locale):
        self.prefix = prefix
        self.arch = arch
        self.build_dir = Path(build_dir).resolve()
        self.standins_dir = self.build_dir / arch / "standins"
        self.folder = Path(folder).resolve()
        shutil.rmtree(self.folder, ignore_errors=True)
        self.work = self.folder / "files"        # the default current folder
        self.log_dir = self.folder / "logs"      # PELVANE_TEST_LOG_DIR
        self.output_dir = self.folder / "output"  # programs' stdout and stderr
        for d in (self.work, self.log_dir, self.output_dir):
            d.mkdir(parents=True)
        self.locale = locale
        self.host_variant = "full"
        self.env = {}  # more environment for every program this scenario runs
        # reg.exe says what it did, or why it failed, on every run.
        self.registry = Registry(lambda args, ok: self.tool("reg", args, ok=ok, record=False,
                                                            speaks=True),
                                 self.output_dir)
        self._processes = []
        self._pelvane_runs = []  # every Process of the program under test
        self._transcript = []
        self._drives = []  # links this scenario made in the prefix's dosdevices
        self._set_aside = []  # (path, where it was moved or None)

    # Programs -------------------------------------------------------------

    @property
    def pelvane(self):
        path = self.build_dir / self.arch / "Pelvane.exe"
        if not path.exists():
            raise ScenarioFailure(f"no program under test at {path}")
        return path

    def standin(self, name):
        """The stand-in executable `name` (e.g. "kpsewhich", "SumatraPDF")."""
        path = self.standins_dir / (name if name.lower().endswith(".exe") else name + ".exe")
        if not path.exists():
            raise ScenarioFailure(f"stand-in {path} is not built")
        return path

    def host_exe(self, variant):
        path = self.standins_dir / "hosts" / variant / "Tovarin.exe"
        if not path.exists():
            raise ScenarioFailure(f"host variant {path} is not built")
        return path

    def win(self, path):
        return self.prefix.to_windows(path)

    def linux(self, windows_path):
        return self.prefix.to_linux(windows_path)

    def environment(self, env=None, locale=None):
        """The environment programs run with: the prefix's, the stand-ins'
        folder on WINEPATH, the log folder, VESKO_BIN, then self.env, then
        `env` (a value of None removes a variable)."""
        result = self.prefix.base_env()
        result.update(LC_ALL=locale or self.locale,
                      WINEPATH=self.win(self.standins_dir),
                      PELVANE_TEST_LOG_DIR=self.win(self.log_dir),
                      VESKO_BIN=self.win(self.standins_dir / "hosts" / self.host_variant))
        result[TAG] = str(self.folder)
        for extra in (self.env, env or {}):
            for name, value in extra.items():
                if value is None:
                    result.pop(name, None)
                else:
                    result[name] = str(value)
        return result

    def start(self, exe, args=(), env=None, cwd=None, locale=None, ready=None, timeout=30):
        """Starts `exe`; killed when the scenario ends if still running. With
        `ready`, waits for <ready>.ready in the log folder (a stale one is
        removed first) and fails if the program ends before it appears."""
        ready_file = self.log_dir / f"{ready}.ready" if ready else None
        label = Path(str(exe)).stem
        for attempt in range(1, ATTEMPTS + 1):
            if ready_file:
                ready_file.unlink(missing_ok=True)
            process = Process(self.prefix.command(exe, args), self.environment(env, locale),
                              cwd or self.work, self.output_dir, label)
            self._processes.append(process)
            if self._is_pelvane(exe):
                self._pelvane_runs.append(process)
            self._transcript.append(f"started {' '.join(process.command)} (pid {process.pid})")
            if not ready_file:
                return process
            wait_for(lambda: ready_file.exists() or not process.running(), timeout,
                     f"{ready_file.name}")
            if ready_file.exists():
                return process
            ended = _result(process, process.popen.returncode)
            # A stand-in ends before it is ready only when Wine could not
            # run it (every stand-in says why it gives up): started again,
            # as a helper command is, and written down.
            if not start_failed(ended, speaks=True) or attempt == ATTEMPTS:
                raise ScenarioFailure(f"{label} ended (code {ended.code}) before writing "
                                      f"{ready_file.name}\n  stdout: {_shorten(ended.stdout)}\n"
                                      f"  stderr: {_shorten(ended.stderr)}")
            self._transcript.append(f"  {label} ended (code {ended.code}) without a word before "
                                    f"it was ready: Wine did not run it; started again")

    def run(self, exe, args=(), env=None, cwd=None, timeout=60, locale=None, record=True):
        """Runs `exe` to its end: RunResult(code, stdout, stderr). Not ending
        within `timeout` seconds fails the scenario.

        A run of the program under test that Wine failed to start (Wine's
        own line says so, and nothing of the program reached its output, a
        stand-in's log or a file) is started again, once, and the
        transcript says so. A crash is never run again: it fails the
        scenario (`crashes`)."""
        pelvane = self._is_pelvane(exe)
        before = self._traces() if pelvane else None
        process, result = self._run_once(exe, args, env, cwd, timeout, locale, record)
        if pelvane:
            failed = wine_start_failure(result.wine)
            if failed and result.code != 0 and not result.stdout.strip() and \
                    self._traces() == before:
                self._transcript.append(
                    f"  Wine did not start {Path(str(exe)).name} ({_lines(failed)}), and nothing "
                    "of it reached a stand-in or a file: started again, once")
                process, result = self._run_once(exe, args, env, cwd, timeout, locale, record)
        return result

    def _run_once(self, exe, args, env, cwd, timeout, locale, record):
        process = Process(self.prefix.command(exe, args), self.environment(env, locale),
                          cwd or self.work, self.output_dir, Path(str(exe)).stem)
        if self._is_pelvane(exe):
            self._pelvane_runs.append(process)
        try:
            code = process.wait(timeout)
        finally:
            if record:
                self._transcript.append(
                    f"ran {' '.join(process.command)} -> {process.popen.returncode}\n"
                    f"  stdout: {_shorten(process.stdout())}\n"
                    f"  stderr: {_shorten(process.stderr())}")
        return process, _result(process, code)

    def _is_pelvane(self, exe):
        try:
            return Path(str(exe)).resolve() == self.pelvane.resolve()
        except (OSError, ScenarioFailure):
            return False

    def _traces(self):
        """What is in the scenario's folder, its programs' output aside:
        each file's size and time of change."""
        found = {}
        for path in self.folder.rglob("*"):
            if path == self.output_dir or self.output_dir in path.parents:
                continue
            try:
                info = path.stat()
            except OSError:
                continue
            found[path] = (info.st_size, info.st_mtime_ns)
        return found

    def faults(self):
        """What fails the scenario whatever its checks found: each crash of
        the program under test, and each stand-in that gave up (it says why
        in <name>-<id>.gave-up in the log folder)."""
        gave_up = [f"{path.name}: " + path.read_bytes().decode("utf-8", "replace").strip()
                   for path in sorted(self.log_dir.glob("*.gave-up"))]
        return self.crashes() + gave_up

    def crashes(self):
        """A line for each run of the program under test that crashed, with
        Wine's lines that show it; naming Wine's signature of a process set
        up without win32u (USER calls answering 0xC000000D) when it bears it."""
        found = []
        for process in self._pelvane_runs:
            lines = process.wine_lines()
            crashed = crash_lines(lines)
            if not crashed:
                continue
            signature = invalid_handle_signature(lines)
            if signature:
                found.append(f"{process.stderr_path.name}: Pelvane crashed after it started, "
                             "with Wine's signature of a process whose USER calls answer "
                             "0xC000000D (Wine did not attach win32u); the lines that show it:\n"
                             + _indent(_lines(signature, "\n")))
            else:
                found.append(f"{process.stderr_path.name}: Pelvane crashed after it started:\n"
                             + _indent(_lines(crashed, "\n")))
        return found

    def tool(self, exe, args=(), ok=(0,), env=None, cwd=None, timeout=60, record=True,
             speaks=False):
        """Runs a helper command (cmd, attrib, reg) that sets up or looks:
        RunResult when it ends with a code in `ok`. A start Wine failed is
        tried again a few times; that or any other code fails the scenario
        as the harness's failure, with the output (harness.helpers)."""
        what = " ".join([Path(str(exe)).name, *[str(a) for a in args]])
        return run_helper(lambda: self.run(exe, args, env=env, cwd=cwd, timeout=timeout,
                                           record=record), what, ok, speaks=speaks)

    # Stand-ins and logs ---------------------------------------------------

    def host(self, variant="full", title=None, args=()):
        return Host(self, variant, title, args)

    def dialogs(self, answer=None, layout=False, hold_ms=0):
        return DialogAnswerer(self, answer, layout, hold_ms)

    def log_lines(self, name):
        return logs.lines(self.log_dir, name)

    wait_for = staticmethod(wait_for)

    def drive(self, folder):
        """A drive letter of its own ("M:") for `folder`, a folder of this
        scenario; the letter goes when the scenario ends. For paths on
        another drive than Z:, without writing outside the scenario."""
        folder = Path(folder).resolve()
        if self.folder not in folder.parents:
            raise ValueError(f"{folder} is not inside {self.folder}")
        folder.mkdir(parents=True, exist_ok=True)
        devices = self.prefix.path / "dosdevices"
        for letter in "mnopqrstuvwxy":
            link = devices / f"{letter}:"
            if not os.path.lexists(link):
                link.symlink_to(folder)
                self._drives.append(link)
                return f"{letter.upper()}:"
        raise HarnessFailure("no free drive letter in the prefix")

    def set_aside(self, path):
        """Moves `path`, a file or folder outside the scenario (in the
        prefix's user profile, say), out of the way. When the scenario
        ends, whatever it left at `path` is removed and what was there put
        back."""
        path = Path(path)
        aside = None
        if os.path.lexists(path):
            aside = path.with_name(path.name + ".pelvane-aside")
            if os.path.lexists(aside):
                raise HarnessFailure(f"{aside} is left from an interrupted run: "
                                     f"put it back as {path.name} or remove it")
            path.rename(aside)
        self._set_aside.append((path, aside))

    def _put_back(self):
        while self._set_aside:
            path, aside = self._set_aside.pop()
            if path.is_dir() and not path.is_symlink():
                shutil.rmtree(path)
            elif os.path.lexists(path):
                path.unlink()
            if aside is not None:
                aside.rename(path)

    # Registry: view "auto" is the program under test's own view ------------

    def _view(self, view):
        if view == "auto":
            return "32" if self.arch == "i686" else "64"
        return view

    def reg_add(self, key, name, data, kind="REG_SZ", view="auto"):
        self.registry.add(key, name, data, kind, self._view(view))

    def reg_delete(self, key, name=None, view="auto"):
        self.registry.delete(key, name, self._view(view))

    def reg_query(self, key, name=None, view="auto"):
        return self.registry.query(key, name, self._view(view))

    # End ------------------------------------------------------------------

    def close(self):
        """Ends what the scenario started and undoes its registry changes;
        raises when that could not be done, after trying all of it."""
        failures = []
        for step in (self._end_processes, self.registry.restore, self._remove_drives,
                     self._put_back):
            try:
                step()
            except Exception as failure:  # the other steps still run
                failures.append(str(failure))
        if failures:
            raise ScenarioFailure("\n".join(failures))

    def _remove_drives(self):
        while self._drives:
            self._drives.pop().unlink(missing_ok=True)

    def _end_processes(self):
        for process in self._processes:
            process.kill()
        kill_tagged(TAG, str(self.folder))

    def report(self):
        """What helps to see why the scenario failed: the programs run and the logs."""
        parts = list(self._transcript)
        for log in sorted(self.log_dir.iterdir()):
            if log.is_file():
                parts.append(f"{log.name}:\n" + _indent(_shorten(log.read_bytes(), raw=True)))
        return "\n".join(parts)


def _result(process, code):
    return RunResult(code, process.stdout(), process.stderr()).with_wine(process.wine_lines())


def _lines(lines, separator="; "):
    return separator.join(line.decode("utf-8", errors="replace") for line in lines)


def _shorten(data, raw=False):
    text = data.decode("utf-8", errors="replace")
    if len(text) > _SHOWN:
        text = text[:_SHOWN] + f"... ({len(text) - _SHOWN} more characters)"
    return text if raw else repr(text)


def _indent(text):
    return "\n".join("  " + line for line in text.splitlines())


__all__ = ["Context", "TAG"]
