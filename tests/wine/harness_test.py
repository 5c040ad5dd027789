#!/usr/bin/env python3
"""Checks of the harness's own rules that need no Wine: how the 32-bit
answer is found, read and handed down, and which runs it skips (a skip must
never pass for a success, and a machine that runs 32-bit programs must skip
nothing); helper commands that check themselves; which runs are started
again after a start Wine failed, and which failures are never retried;
registry changes undone or the run failed; the desktop keeper held from
its ready to the prefix's stop, and one that ends first failing the
preparing. Also the rules by which a built Pelvane.exe's version resource
and manifest are judged (harness/program_check.py): each fault found.

    python3 tests/wine/harness_test.py
"""

import errno
import os
import shlex
import shutil
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import bits, namespace, program_check, versioninfo  # noqa: E402
from harness.context import Context  # noqa: E402
from harness.errors import HarnessFailure, ScenarioFailure  # noqa: E402
from harness.helpers import ATTEMPTS, run_helper  # noqa: E402
from harness.processes import WINE_DEBUG, RunResult  # noqa: E402
from harness.registry import Registry  # noqa: E402
from harness.wine import Prefix  # noqa: E402
from harness.scenario import (FAILED, PASSED, SKIPPED, Outcome, Scenario,  # noqa: E402
                              run_scenario, summary)

CAN = bits.Support(True, "test")
CANNOT = bits.Support(False, "no 32-bit here")


class HandedDownAnswer(unittest.TestCase):
    def test_values(self):
        cases = [("yes", True, None), ("YES", True, None),
                 ("no", False, "forced by PELVANE_32BIT=no"),
                 ("no: the kernel says so", False, "the kernel says so")]
        for value, can, why in cases:
            with self.subTest(value=value), mock.patch.dict(os.environ, {bits.ENV: value}):
                answer = bits.support()
                self.assertEqual(answer.can, can)
                if why:
                    self.assertEqual(answer.why, why)

    def test_round_trip(self):
        for answer in (CAN, CANNOT):
            with self.subTest(answer=answer), \
                    mock.patch.dict(os.environ, {bits.ENV: bits.env_value(answer)}):
                self.assertEqual(bits.support().can, answer.can)
                if not answer.can:
                    self.assertEqual(bits.support().why, answer.why)

    def test_unreadable_value_is_probed_not_trusted(self):
        with mock.patch.dict(os.environ, {bits.ENV: "maybe"}), \
                mock.patch.object(bits, "_probe", return_value=CANNOT) as probe:
            self.assertEqual(bits.support(), CANNOT)
            probe.assert_called_once()


class MachineKinds(unittest.TestCase):
    """How the probe tells the three kinds of machine apart."""

    LOADER = "/usr/lib/wine/wine"

    def probe(self, native, kernel="6.18.44", qemu="/usr/bin/qemu-i386",
              qemu_says="qemu-i386 version 10.0.2", through_qemu=None):
        """`native`: what the 32-bit loader does when run directly (None:
        runs, or an errno); `through_qemu`: how it ends in the namespace."""
        ran = []

        def run_version(command, env):
            ran.append(command)
            if command[0] == self.LOADER:
                return "exec" if native == errno.ENOEXEC else native
            self.assertIn("unshare", command)
            self.assertEqual(command[-2:], [self.LOADER, "--version"])
            return through_qemu

        done = mock.Mock(stdout=qemu_says.encode())
        with mock.patch.dict(os.environ, {}, clear=False), \
                mock.patch.object(bits, "find_loader", return_value=self.LOADER), \
                mock.patch.object(bits, "find_qemu", return_value=qemu), \
                mock.patch.object(bits, "_run_version", side_effect=run_version), \
                mock.patch.object(bits.platform, "release", return_value=kernel), \
                mock.patch.object(bits.subprocess, "run", return_value=done):
            os.environ.pop(bits.ENV, None)
            return bits.support(), ran

    def test_table(self):
        cases = [  # what, probe arguments, can, how, a word of the reason
            ("runs them itself", dict(native=None), True, bits.NATIVE, "runs"),
            ("through qemu", dict(native=errno.ENOEXEC), True, bits.QEMU, "qemu-i386 10.0"),
            ("kernel before 6.7", dict(native=errno.ENOEXEC, kernel="6.6.30"), False, None,
             "older than 6.7"),
            ("no qemu", dict(native=errno.ENOEXEC, qemu=None), False, None, "qemu-user 10"),
            ("bookworm's qemu", dict(native=errno.ENOEXEC,
                                     qemu_says="qemu-i386 version 7.2.15"), False, None,
             "qemu-user 10"),
            ("the namespace refused", dict(native=errno.ENOEXEC,
                                           through_qemu="unshare ended with code 1"),
             False, None, "unshare ended with code 1"),
            ("the loader fails otherwise", dict(native="wine ended with code 5"), False, None,
             "code 5"),
        ]
        for what, arguments, can, how, word in cases:
            with self.subTest(what):
                answer, _ = self.probe(**arguments)
                self.assertEqual((answer.can, answer.how), (can, how))
                self.assertIn(word, answer.why)
                line = bits.describe(answer)
                self.assertIn("through" if how == bits.QEMU else
                              "natively" if can else "cannot", line)

    def test_each_kind_is_handed_down_as_itself(self):
        for answer in (bits.Support(True, "x", bits.NATIVE), bits.Support(True, "x", bits.QEMU),
                       bits.Support(False, "why")):
            with self.subTest(how=answer.how), \
                    mock.patch.dict(os.environ, {bits.ENV: bits.env_value(answer)}):
                self.assertEqual(bits.support()[::2], answer[::2])

    def test_only_the_qemu_kind_runs_in_a_namespace_of_its_own(self):
        for how, in_namespace in ((bits.QEMU, True), (bits.NATIVE, False), (None, False)):
            with self.subTest(how=how):
                command = namespace.wrap(["python3", "run.py"], how)
                self.assertEqual(command[:2], ["setarch", "-R"])
                self.assertEqual(command[-2:], ["python3", "run.py"])
                self.assertEqual("unshare" in command, in_namespace)


class SkipRule(unittest.TestCase):
    """run_scenario with a scenario that records whether it ran."""

    def run_one(self, arch, support, needs_32bit=False, fails=False):
        ran = []

        def body(ctx):
            ran.append(ctx.arch)
            assert not fails, "the scenario's own failure"

        entry = Scenario("probe", body, ("i686", "x86_64"), "C.UTF-8", __name__, needs_32bit)
        context = mock.MagicMock()
        context.arch = arch
        with mock.patch("harness.scenario.Context", return_value=context), \
                mock.patch("harness.scenario._generated_locales", return_value={"c.utf8"}):
            outcome = run_scenario(entry, None, Path("/nonexistent"), arch, Path("/nonexistent"),
                                   support)
        return outcome, ran

    def test_table(self):
        cases = [  # arch, support, needs_32bit, status, ran
            ("i686", CANNOT, False, SKIPPED, False),
            ("x86_64", CANNOT, True, SKIPPED, False),
            ("x86_64", CANNOT, False, PASSED, True),
            ("i686", CAN, False, PASSED, True),
            ("x86_64", CAN, True, PASSED, True),
        ]
        for arch, support, needs, status, ran in cases:
            with self.subTest(arch=arch, can=support.can, needs_32bit=needs):
                outcome, runs = self.run_one(arch, support, needs)
                self.assertEqual(outcome.status, status)
                self.assertEqual(bool(runs), ran)
                if status == SKIPPED:
                    self.assertIn(support.why, outcome.reason)

    def test_a_fault_fails_a_scenario_whose_checks_passed(self):
        entry = Scenario("probe", lambda ctx: None, ("x86_64",), "C.UTF-8", __name__, False)
        context = mock.MagicMock()
        context.faults.return_value = ["001-Pelvane.stderr: Pelvane crashed after it started"]
        with mock.patch("harness.scenario.Context", return_value=context), \
                mock.patch("harness.scenario._generated_locales", return_value={"c.utf8"}):
            outcome = run_scenario(entry, None, Path("/nonexistent"), "x86_64",
                                   Path("/nonexistent"), CAN)
        self.assertEqual(outcome.status, FAILED)
        self.assertIn("crashed after it started", outcome.reason)

    def test_failure_is_not_hidden_as_a_skip(self):
        outcome, _ = self.run_one("x86_64", CANNOT, fails=True)
        self.assertEqual(outcome.status, FAILED)

    def test_failed_cleanup_fails_a_passing_scenario(self):
        entry = Scenario("probe", lambda ctx: None, ("x86_64",), "C.UTF-8", __name__, False)
        context = mock.MagicMock()
        context.close.side_effect = HarnessFailure("the registry could not be restored")
        context.report.return_value = ""
        with mock.patch("harness.scenario.Context", return_value=context), \
                mock.patch("harness.scenario._generated_locales", return_value={"c.utf8"}):
            outcome = run_scenario(entry, None, Path("/nonexistent"), "x86_64",
                                   Path("/nonexistent"), CAN)
        self.assertEqual(outcome.status, FAILED)
        self.assertIn("could not be restored", outcome.reason)


START_FAILED = RunResult(1, b"Application could not be started, or no application associated "
                            b"with the specified file.\r\nShellExecuteEx failed: Internal error.",
                         b"")


class HelperCommands(unittest.TestCase):
    def run_with(self, results, ok=(0,), speaks=False):
        calls = []

        def once():
            calls.append(1)
            return results[len(calls) - 1]
        return (lambda: run_helper(once, "cmd /c attrib x", ok, pause=0, speaks=speaks)), calls

    def test_a_silent_failure_of_a_program_that_always_speaks_is_a_failed_start(self):
        # reg.exe says what it did or why it failed on every run; code 1
        # without a word (seen under load) means it never ran. "Not found"
        # comes with its message and stays a result.
        for first, speaks, calls_made, code in [
                (RunResult(1, b"", b""), True, 2, 0),
                (RunResult(1, b"", b"\r\n"), True, 2, 0),
                (RunResult(1, b"reg: Unable to find the specified registry key", b""), True, 1, 1),
                (RunResult(1, b"", b""), False, 1, 1)]:
            with self.subTest(first=first, speaks=speaks):
                run, calls = self.run_with([first, RunResult(0, b"done", b"")], ok=(0, 1),
                                           speaks=speaks)
                self.assertEqual(run().code, code)
                self.assertEqual(len(calls), calls_made)

    def test_a_failed_start_is_tried_again(self):
        run, calls = self.run_with([START_FAILED, RunResult(0, b"A  H  x", b"")])
        self.assertEqual(run().stdout, b"A  H  x")
        self.assertEqual(len(calls), 2)

    def test_a_start_that_keeps_failing_is_the_harness_failure(self):
        run, calls = self.run_with([START_FAILED] * 3)
        with self.assertRaises(HarnessFailure) as raised:
            run()
        self.assertEqual(len(calls), 3)
        self.assertIn("ShellExecuteEx failed", str(raised.exception))
        self.assertTrue(str(raised.exception).startswith("harness: "))

    def test_other_codes_fail_at_once_with_the_output(self):
        run, calls = self.run_with([RunResult(2, b"", b"no such file")])
        with self.assertRaises(HarnessFailure) as raised:
            run()
        self.assertEqual(len(calls), 1)
        self.assertIn("no such file", str(raised.exception))

    def test_codes_the_caller_expects_are_results(self):
        run, _ = self.run_with([RunResult(1, b"not found", b"")], ok=(0, 1))
        self.assertEqual(run().code, 1)


def sh_quote(data):
    return shlex.quote(data.decode("utf-8"))


class ContextFixture(unittest.TestCase):
    """A Context whose programs are shell scripts: each run or start of a
    program takes the next script of that program's queue; a script prints
    what Wine and the program would, writes what it would, and ends with
    their code."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.build = self.root / "build"
        (self.build / "i686" / "standins").mkdir(parents=True)
        self.pelvane = self.build / "i686" / "Pelvane.exe"
        self.pelvane.write_bytes(b"MZ")
        self.standin = self.build / "i686" / "standins" / "SumatraPDF.exe"
        self.standin.write_bytes(b"MZ")
        self.queues = {}
        prefix = mock.Mock()
        prefix.base_env.return_value = {"PATH": os.environ["PATH"], "WINEDEBUG": WINE_DEBUG}
        prefix.to_windows.side_effect = lambda path: str(path)
        prefix.command.side_effect = self.command
        self.ctx = Context(prefix, self.build, "i686", self.root / "work", "C.UTF-8")
        self.addCleanup(self.ctx.close)

    def command(self, exe, args):
        return ["sh", "-c", self.queues[Path(exe).name].pop(0)]

    def script(self, code=0, out=b"", err=b"", writes=None, then_sleep=False):
        parts = [f"printf %s {sh_quote(out)}", f"printf %s {sh_quote(err)} >&2"]
        if writes:
            parts.append(f"echo x >> {shlex.quote(str(writes))}")
        if then_sleep:
            parts.append("sleep 60")
        return "; ".join(parts + [f"exit {code}"])

    def queue(self, exe, *scripts):
        self.queues[Path(exe).name] = list(scripts)


# As a start Wine failed wrote it (seen, Wine 8.0, before the process had a thread).
MAP_FAILED = b"err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: " \
             b"c0000018\n"
USER_FAULT = (b"0044:err:module:load_builtin_dll win32u.dll: unix side not attached\n"
              b"wine: Unhandled page fault on read access to 00000000C0000065 at address "
              b"00000002169E7B47 (thread 0044), starting debugger...\n")
OTHER_FAULT = (b"Unhandled exception: page fault on read access to 0x0000000000000000 in "
               b"64-bit code (0x0000000140001234).\n")


class PelvaneRestart(ContextFixture):
    """A run of the program under test that Wine could not start is started
    again once; a run that started is never run again, a crash included."""

    def test_table(self):
        cases = [  # what, scripts (by name: how each run ends), runs made, again, a fault
            ("ends well", [dict(out=b"done")], 1, False, None),
            ("Wine could not start it", [dict(code=1, err=MAP_FAILED), dict(out=b"done")], 2,
             True, None),
            ("the same, with Wine's debug lines", [
                dict(code=1, err=b"0024:warn:module:load_dll x\n" + MAP_FAILED),
                dict(out=b"done")], 2, True, None),
            ("not started twice", [dict(code=1, err=MAP_FAILED)] * 2 + [dict(out=b"x")], 2, True,
             None),
            ("its own words came first", [dict(code=1, out=b"x", err=MAP_FAILED),
                                          dict(out=b"done")], 1, False, None),
            ("a stand-in heard from it", [dict(code=1, err=MAP_FAILED, writes="logs/host.log"),
                                          dict(out=b"done")], 1, False, None),
            ("it wrote a file", [dict(code=1, err=MAP_FAILED, writes="files/main.ini"),
                                 dict(out=b"done")], 1, False, None),
            ("it ended with code 1 and no word", [dict(code=1), dict(out=b"done")], 1, False,
             None),
            ("crash with Wine's signature", [dict(code=5, err=USER_FAULT), dict(out=b"done")], 1,
             False, "0xC000000D"),
            ("another crash", [dict(code=5, err=OTHER_FAULT), dict(out=b"done")], 1, False,
             "crashed after it started"),
        ]
        for what, scripts, runs, again, fault in cases:
            with self.subTest(what):
                self.setUp()
                self.queue(self.pelvane,
                           *[self.script(**dict(s, writes=self.ctx.folder / s["writes"]))
                             if "writes" in s else self.script(**s) for s in scripts])
                result = self.ctx.run(self.pelvane, ["a.tex", 1, 1])
                self.assertEqual(len(scripts) - len(self.queues["Pelvane.exe"]), runs)
                report = self.ctx.report()
                self.assertEqual("started again, once" in report, again, report)
                if again:
                    self.assertIn("failed to map the shared user data", report)
                self.assertNotIn(b"err:", result.stderr)
                faults = self.ctx.faults()
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1)
                    self.assertIn(fault, faults[0])
                    signature = "0xC" in fault
                    self.assertIn("00000000C0000065" if signature else "0000000000000000",
                                  faults[0])
                    self.assertEqual("win32u.dll: unix side not attached" in faults[0], signature)
                    self.assertEqual("0xC000000D" in faults[0], signature)

    def test_a_stand_in_run_is_not_started_again_here(self):
        # Helper commands have their own rule (run_helper), stand-ins theirs
        # (Context.start): only the program under test is started again by run().
        self.queue(self.standin, self.script(code=1, err=MAP_FAILED), self.script())
        self.assertEqual(self.ctx.run(self.standin).code, 1)
        self.assertEqual(len(self.queues["SumatraPDF.exe"]), 1)

    def test_a_trace_the_scenario_asked_for_stays_in_stderr(self):
        trace = b"0024:trace:file:RtlGetFullPathName_U x\n"
        self.queue(self.pelvane, self.script(err=trace + b"own\n"), self.script(err=trace))
        self.assertEqual(self.ctx.run(self.pelvane).stderr, b"own\n")
        self.assertEqual(self.ctx.run(self.pelvane, env={"WINEDEBUG": "trace+file"}).stderr,
                         trace)


class StandInRestart(ContextFixture):
    """A stand-in that ends before it is ready without a word of its own was
    not run by Wine and is started again; one that says why it gave up
    fails the scenario at once, with what it said."""

    def ready(self):
        return self.script(writes=self.ctx.log_dir / "sumatra.ready", then_sleep=True)

    def test_table(self):
        gave_up = b"sumatrapdf gave up: CreateWindowExW: error 1400\n"
        debug_only = b"0024:err:module:import_dll Library user32.dll not found\n"
        cases = [  # what, first ending (code, out, err), started again
            ("no word at all", (1, b"", b""), True),
            ("only Wine's debug lines", (1, b"", debug_only), True),
            ("Wine's start failure", (1, b"", MAP_FAILED), True),
            ("it said why it gave up", (70, b"", gave_up), False),
            ("it said something and ended with 0", (0, b"usage", b""), False),
        ]
        for what, (code, out, err), again in cases:
            with self.subTest(what):
                self.setUp()
                self.queue(self.standin, self.script(code=code, out=out, err=err), self.ready())
                if again:
                    process = self.ctx.start(self.standin, ready="sumatra")
                    self.assertTrue(process.running())
                    self.assertIn("Wine did not run it; started again", self.ctx.report())
                else:
                    with self.assertRaises(ScenarioFailure) as raised:
                        self.ctx.start(self.standin, ready="sumatra")
                    self.assertIn(f"code {code}", str(raised.exception))
                    self.assertIn((out + err).decode().strip(), str(raised.exception))
                    self.assertEqual(len(self.queues["SumatraPDF.exe"]), 1)

    def test_a_start_that_keeps_failing_fails_the_scenario(self):
        self.queue(self.standin, *[self.script(code=1)] * ATTEMPTS, self.ready())
        with self.assertRaises(ScenarioFailure):
            self.ctx.start(self.standin, ready="sumatra")
        self.assertEqual(len(self.queues["SumatraPDF.exe"]), 1)

    def test_a_stand_in_that_gave_up_later_fails_the_scenario(self):
        # A stand-in started by the program under test (a viewer, kpsewhich)
        # that gives up leaves its words in the log folder.
        (self.ctx.log_dir / "viewer-812.gave-up").write_text(
            "viewer gave up: no turn at the log mutex Local\\pelvane-standin-log-1f within 30 s\n")
        self.assertEqual(len(self.ctx.faults()), 1)
        self.assertIn("no turn at the log mutex", self.ctx.faults()[0])


class FakeReg:
    """reg.exe over a set of keys (values ignored), with chosen failures."""

    def __init__(self, keys=(), failing=(), stuck=()):
        self.keys = {k.lower() for k in keys}
        self.failing = set(failing)  # reg verbs that fail with code 5
        self.stuck = {k.lower() for k in stuck}  # keys reg fails to delete, with code 1
        self.calls = []

    def __call__(self, args, ok):
        verb, key = args[0], args[1].lower()
        self.calls.append((verb, args[1]))
        code = 0
        if verb in self.failing:
            code = 5
        elif verb == "query":
            code = 0 if key in self.keys else 1
        elif verb == "add":
            self.keys.add(key)
        elif verb == "delete" and "/v" not in args and key in self.stuck:
            code = 1
        elif verb == "delete" and "/v" not in args:
            code = 0 if key in self.keys else 1
            self.keys = {k for k in self.keys if k != key and not k.startswith(key + "\\")}
        elif verb == "export":
            left = '"v"="1"\r\n' if key in self.stuck else ""
            Path(args[2]).write_bytes(f"[x]\r\n{left}".encode("utf-16"))
        if code not in ok:
            raise HarnessFailure(f"reg {verb} ended with code {code}")
        return RunResult(code, b"", b"")


class RegistryRestore(unittest.TestCase):
    def setUp(self):
        import tempfile
        self.scratch = Path(tempfile.mkdtemp())

    def test_a_key_deleted_while_absent_is_removed_again_on_restore(self):
        reg = FakeReg(keys={"HKCU\\Software"})
        registry = Registry(reg, self.scratch)
        registry.delete("HKCU\\Software\\SHIMA\\DVIOUT\\para0")
        reg.keys.add("hkcu\\software\\shima\\dviout\\para0")  # the program makes it
        reg.keys.add("hkcu\\software\\shima")
        registry.restore()
        self.assertEqual(reg.keys, {"hkcu\\software"})

    def test_a_restore_that_fails_raises_after_trying_every_branch(self):
        reg = FakeReg(keys={"HKLM\\Software"})
        registry = Registry(reg, self.scratch)
        registry.add("HKLM\\Software\\A", "v", "1")
        registry.add("HKCR\\.pdf", None, "x")
        reg.failing.add("delete")
        with self.assertRaises(HarnessFailure) as raised:
            registry.restore()
        deleted = [key for verb, key in reg.calls if verb == "delete"]
        self.assertEqual(len(deleted), 2)
        self.assertIn("could not be restored", str(raised.exception))

    def test_a_key_that_existed_and_could_not_be_deleted_fails_the_restore(self):
        # reg delete says 1 both for a key that is not there and for one it
        # could not delete: the second is no restore.
        reg = FakeReg(keys={"HKLM\\Software", "HKLM\\Software\\A"},
                      stuck={"HKLM\\Software\\A"})
        registry = Registry(reg, self.scratch)
        registry.add("HKLM\\Software\\A", "v", "1")
        with self.assertRaises(HarnessFailure) as raised:
            registry.restore()
        self.assertIn("could not remove", str(raised.exception))


EXPECTED = program_check.Expected("1.2.3", "the Pelvane authors",
                                  "Copyright (c) 2026 the Pelvane authors", "MIT License")
GOOD_STRINGS = {
    "CompanyName": "the Pelvane authors", "FileDescription": "Shows a TeX source line",
    "FileVersion": "1.2.3", "InternalName": "Pelvane",
    "LegalCopyright": "Copyright (c) 2026 the Pelvane authors (MIT License)",
    "OriginalFilename": "Pelvane.exe", "ProductName": "Pelvane", "ProductVersion": "1.2.3",
}
GOOD_FIXED = versioninfo.FixedVersion((1, 2, 3, 0), (1, 2, 3, 0), 1)


def version_info(strings=None, fixed=GOOD_FIXED, translations=((0x409, 1200),),
                 table="040904B0"):
    strings = dict(GOOD_STRINGS if strings is None else strings)
    return versioninfo.VersionInfo(list(translations), {table: strings}, fixed)


class DesktopKeeper(unittest.TestCase):
    """The desktop keeper as the prefix starts and stops it, played by a
    shell script in place of the Windows program."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.dir, True)
        # No such prefix on disk: stop() then asks no wineserver to end.
        self.prefix = Prefix(self.dir / "prefix")
        self.addCleanup(self.prefix.stop)
        loader = mock.patch.object(Prefix, "loader", staticmethod(lambda bits: "/bin/sh"))
        loader.start()
        self.addCleanup(loader.stop)

    def keeper(self, script):
        path = self.dir / "keeper.sh"
        path.write_text(script)
        return path

    def test_ready_as_either_program_writes_it_then_held_until_stop(self):
        # A Windows program's stdout in text mode ends its lines with CR LF.
        for ending in ("\\r\\n", "\\n"):
            with self.subTest(ending=ending):
                ended = self.dir / "ended"
                self.prefix._start_keeper(self.keeper(
                    f"printf 'ready{ending}'; cat >/dev/null; echo gone > '{ended}'\n"))
                keeper = self.prefix._keeper
                self.assertIsNone(keeper.poll(), "the keeper went before the run ended")
                self.prefix.stop()
                self.assertEqual(keeper.returncode, 0)
                self.assertTrue(ended.exists(), "the keeper never saw its stdin end")
                ended.unlink()

    def test_a_keeper_that_ends_first_fails_the_preparing_with_its_output(self):
        with self.assertRaises(ScenarioFailure) as caught:
            self.prefix._start_keeper(self.keeper(
                "echo 'desktop_keeper gave up: no desktop window: error 5' >&2; exit 70\n"))
        self.assertIn("code 70", str(caught.exception))
        self.assertIn("no desktop window: error 5", str(caught.exception))


class VersionResourceRules(unittest.TestCase):
    def test_table(self):
        without_name = dict(GOOD_STRINGS)
        del without_name["OriginalFilename"]
        cases = [  # what, info, a word of the problem (None: no problem)
            ("as built", version_info(), None),
            ("table in lower case", version_info(table="040904b0"), None),
            ("no resource", None, "no version resource"),
            ("FileVersion behind", version_info(dict(GOOD_STRINGS, FileVersion="1.2.2")),
             "FileVersion"),
            ("ProductVersion behind", version_info(dict(GOOD_STRINGS, ProductVersion="1.2")),
             "ProductVersion"),
            ("fixed file version", version_info(
                fixed=GOOD_FIXED._replace(file=(1, 2, 4, 0))), "fixed file"),
            ("fixed product version", version_info(
                fixed=GOOD_FIXED._replace(product=(1, 0, 0, 0))), "fixed product"),
            ("no fixed part", version_info(fixed=None), "VS_FIXEDFILEINFO"),
            ("a DLL's type", version_info(fixed=GOOD_FIXED._replace(file_type=2)), "VFT_APP"),
            ("no OriginalFilename", version_info(without_name), "OriginalFilename"),
            ("renamed product", version_info(dict(GOOD_STRINGS, ProductName="Pelvan")),
             "ProductName"),
            ("other authors", version_info(dict(GOOD_STRINGS, CompanyName="Vesko Soft")),
             "CompanyName"),
            ("no licence named", version_info(dict(
                GOOD_STRINGS, LegalCopyright="Copyright (c) 2026 the Pelvane authors")),
             "LegalCopyright"),
            ("other year", version_info(dict(
                GOOD_STRINGS, LegalCopyright="Copyright (c) 2025 the Pelvane authors (MIT License)")),
             "LegalCopyright"),
            ("empty description", version_info(dict(GOOD_STRINGS, FileDescription=" ")),
             "FileDescription"),
            ("ANSI translation", version_info(translations=((0x409, 1252),)), "translations"),
            ("two translations", version_info(translations=((0x409, 1200), (0x412, 1200))),
             "translations"),
            ("table of another language", version_info(table="041204B0"), "string tables"),
        ]
        for what, info, word in cases:
            with self.subTest(what):
                problems = program_check.version_problems(info, EXPECTED)
                if word is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(word in p for p in problems), problems)


class ManifestRules(unittest.TestCase):
    """The manifest's source as linked in, and that source with one fault."""

    SOURCE = (Path(__file__).resolve().parents[2] / "src/front/Pelvane.manifest").read_text()

    def variant(self, old, new):
        self.assertIn(old, self.SOURCE)
        return self.SOURCE.replace(old, new, 1)

    def test_source_as_linked_in(self):
        self.assertEqual(program_check.manifest_problems(self.SOURCE), [])

    def test_table(self):
        settings = "<windowsSettings>"
        cases = [  # what, old text, new text, a word of the problem
            ("no Windows 8.1", '<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>', "",
             "Windows 8.1"),
            ("no Windows 10", '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>', "",
             "Windows 10"),
            ("per-monitor v1", ">PerMonitorV2, System<", ">PerMonitor, System<", "dpiAwareness"),
            ("v1 as the fallback", ">PerMonitorV2, System<", ">PerMonitorV2, PerMonitor<",
             "dpiAwareness"),
            ("no system fallback", ">true</dpiAware>", ">true/pm</dpiAware>", "dpiAware"),
            ("comctl 5", 'version="6.0.0.0"', 'version="5.82.0.0"', "Common Controls"),
            ("execution level", "<dependency>",
             '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security>'
             '<requestedPrivileges><requestedExecutionLevel level="asInvoker"/>'
             "</requestedPrivileges></security></trustInfo><dependency>", "trustInfo"),
            ("UTF-8 code page", settings, settings + '<activeCodePage xmlns="http://schemas.'
             'microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>',
             "activeCodePage"),
            ("long paths", settings, settings + '<longPathAware xmlns="http://schemas.'
             'microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>', "longPathAware"),
            ("not XML", "</assembly>", "</assembl>", "well-formed"),
        ]
        for what, old, new, word in cases:
            with self.subTest(what):
                problems = program_check.manifest_problems(self.variant(old, new))
                self.assertTrue(any(word in p for p in problems), problems)
        self.assertEqual(program_check.manifest_problems(None), ["no RT_MANIFEST resource 1"])


class ExpectedFromSources(unittest.TestCase):
    def test_reads_project_version_and_licence(self):
        expected = program_check.expected_from()
        self.assertRegex(expected.version, r"^\d+\.\d+\.\d+$")
        self.assertEqual(expected.authors, "the Pelvane authors")
        self.assertEqual(expected.licence, "MIT License")


class RunSummary(unittest.TestCase):
    """The closing lines never let a skipped build or viewer read as passed."""

    V64, V32 = "SumatraPDF 3.3.3 (64-bit)", "SumatraPDF 3.4.6 (32-bit)"
    NO32 = "needs the i686 build, and no 32-bit here"

    def entry(self, name, viewer=None):
        return Scenario(name, None, ("i686", "x86_64"), "C.UTF-8", __name__, False, viewer)

    def results(self, can_32bit, failing=()):
        """Two stand-in scenarios, one per real viewer, each on both builds,
        outcomes as a machine with or without 32-bit programs gives them."""
        out = []
        for name, viewer in (("a", None), ("b", None), ("r64", self.V64), ("r32", self.V32)):
            for arch in ("i686", "x86_64"):
                needs = arch == "i686" or viewer == self.V32
                if needs and not can_32bit:
                    outcome = Outcome(SKIPPED, self.NO32 if arch == "i686" else "needs 32", "")
                elif (name, arch) in failing:
                    outcome = Outcome(FAILED, "x", "")
                else:
                    outcome = Outcome(PASSED, "", "")
                out.append((self.entry(name, viewer), arch, outcome))
        return out

    def test_machine_without_32bit_programs(self):
        lines = summary(self.results(False), ("i686", "x86_64"))
        self.assertEqual(lines, [
            f"i686 build: NOT RUN, all 4 skipped: {self.NO32}",
            "x86_64 build: 3 passed, 0 failed, 1 skipped",
            "  with the stand-ins only: 2 passed, 0 failed, 0 skipped",
            f"  with the real {self.V64}: 1 passed, 0 failed, 0 skipped",
            f"  with the real {self.V32}: NOT RUN, 1 skipped: needs 32",
            f"Not tested in this run: the i686 build; the x86_64 build with the real {self.V32}.",
        ])

    def test_machine_with_them_tests_everything(self):
        lines = summary(self.results(True, failing={("r64", "i686")}), ("i686", "x86_64"))
        self.assertEqual(lines[0], "i686 build: 3 passed, 1 failed, 0 skipped")
        self.assertIn(f"  with the real {self.V64}: 0 passed, 1 failed, 0 skipped", lines)
        self.assertFalse([line for line in lines if "NOT RUN" in line or "Not tested" in line])

    def test_some_scenarios_of_a_group_skipped_are_named(self):
        results = [(self.entry("a"), "i686", Outcome(PASSED, "", "")),
                   (self.entry("cross"), "i686", Outcome(SKIPPED, "needs 32", ""))]
        lines = summary(results, ("x86_64", "i686"))
        self.assertEqual(lines[-2], "x86_64 build: no scenario selected")
        self.assertEqual(lines[-1], "Not tested in this run: 1 scenario(s) of the i686 build "
                                    "with the stand-ins only.")

    def test_a_build_not_asked_for_is_said_not_run(self):
        results = [(self.entry("a"), "x86_64", Outcome(PASSED, "", ""))]
        lines = summary(results, ("x86_64",))
        self.assertEqual(lines[0], "i686 build: NOT RUN, not asked for (--arch)")
        self.assertEqual(lines[-1], "Not tested in this run: the i686 build.")


if __name__ == "__main__":
    unittest.main()
