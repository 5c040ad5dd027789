#!/usr/bin/env python3
"""Checks of what the real-viewer scenarios stand on that need no Wine:
the project pdflatex makes (its pages, its synctex inputs in drive form),
reading the viewer's settings file, and the rule that a missing viewer or
pdflatex fails a scenario, never passes it, while a machine that runs no
32-bit programs skips it with the reason.

    python3 tests/wine/real_viewer_test.py
"""

import gzip
import hashlib
import shutil
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import bits  # noqa: E402
from harness import real_viewer as real  # noqa: E402
from harness.errors import ScenarioFailure  # noqa: E402
from harness.scenario import FAILED, SKIPPED, Scenario, run_scenario  # noqa: E402


class DriveInputs(unittest.TestCase):
    def test_table(self):
        cases = [  # synctex line, rewritten
            ("Input:1:/w/thesis/./thesis.tex", "Input:1:Z:/w/thesis/thesis.tex"),
            ("Input:6:/w/thesis/./parts/chapters/method.tex",
             "Input:6:Z:/w/thesis/parts/chapters/method.tex"),
            ("Input:2:/usr/share/texlive/texmf-dist/tex/latex/base/book.cls",
             "Input:2:Z:/usr/share/texlive/texmf-dist/tex/latex/base/book.cls"),
            ("Input:1:/w/\ub17c\ubb38 \ucd08\uc548/./thesis.tex",
             "Input:1:Z:/w/\ub17c\ubb38 \ucd08\uc548/thesis.tex"),
            ("Input:3:./relative.tex", "Input:3:./relative.tex"),  # not a Linux path
            ("Input:4:C:/already/drive.tex", "Input:4:C:/already/drive.tex"),
            ("Output:pdf", "Output:pdf"),
            ("x1,3:12973766,14046821", "x1,3:12973766,14046821"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(real.drive_inputs(line), expected)

    def test_other_lines_and_line_ends_stay(self):
        text = "SyncTeX Version:1\nInput:1:/a/./b.tex\nContent:\n{1\n"
        self.assertEqual(real.drive_inputs(text),
                         "SyncTeX Version:1\nInput:1:Z:/a/b.tex\nContent:\n{1\n")


SETTINGS = """\ufeffCheckForUpdates = false
InverseSearchCmdLine = "C:\\Program Files\\Tovarin\\Tovarin.exe" -l %l "%f"
DecryptionKey = a$$b
FileStates [
\t[
\t\tFilePath = Z:\\w\\\ub17c\ubb38 \ucd08\uc548\\thesis.pdf
\t\tFavorites [
\t\t\t[
\t\t\t\tPageNo = 9
\t\t\t]
\t\t]
\t\tPageNo = 6
\t]
\t[
\t\tFilePath = Z:\\w\\other.pdf
\t\tPageNo = 2
\t]
\t[
\t\tFilePath = Z:\\w\\half-written.pdf
"""


class Settings(unittest.TestCase):
    def setUp(self):
        self.settings = real.parse_settings(SETTINGS)

    def test_values(self):
        self.assertEqual(self.settings["CheckForUpdates"], "false")  # the BOM is not in the key
        self.assertEqual(self.settings["InverseSearchCmdLine"],
                         '"C:\\Program Files\\Tovarin\\Tovarin.exe" -l %l "%f"')
        self.assertEqual(self.settings["DecryptionKey"], "a$b")

    def test_states_in_order_and_an_unclosed_one_left_out(self):
        states = self.settings["FileStates"][""]
        self.assertEqual([s["FilePath"] for s in states],
                         ["Z:\\w\\\ub17c\ubb38 \ucd08\uc548\\thesis.pdf", "Z:\\w\\other.pdf"])

    def test_state_of_a_pdf(self):
        state = real.recorded_state(self.settings, "z:\\W\\\ub17c\ubb38 \ucd08\uc548\\THESIS.pdf")
        self.assertEqual(state["PageNo"], "6")  # its own, not the favourite's

    def test_no_state_names_what_was_recorded(self):
        with self.assertRaises(ScenarioFailure) as caught:
            real.recorded_state(self.settings, "Z:\\w\\thesis.pdf")
        self.assertIn("other.pdf", str(caught.exception))
        with self.assertRaises(ScenarioFailure):
            real.recorded_state(real.parse_settings(real.INITIAL_SETTINGS), "Z:\\w\\thesis.pdf")


class Prerequisites(unittest.TestCase):
    def setUp(self):
        self.build = Path(tempfile.mkdtemp(prefix="pelvane-real-viewer-"))
        self.addCleanup(shutil.rmtree, self.build)

    def place_viewer(self, bits, content):
        path = real.cached_viewer(self.build, bits)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        return hashlib.sha256(content).hexdigest()

    def test_table(self):
        everything = {"pdflatex": "/usr/bin/pdflatex", "synctex": "/usr/bin/synctex"}
        cases = [  # viewer content (None: absent), pinned is its hash, tools, words expected
            (None, False, everything, ["not at", "get-viewer.sh"]),
            (b"MZ not the viewer", False, everything, ["does not match the SHA-256"]),
            (b"MZ the viewer", True, {"synctex": "/usr/bin/synctex"},
             ["pdflatex is not installed", "texlive-latex-base"]),
            (None, False, {}, ["not at", "pdflatex is not installed", "synctex is not installed"]),
            (b"MZ the viewer", True, everything, []),
        ]
        for bits in real.VIEWERS:
            for content, pinned, tools, words in cases:
                with self.subTest(bits=bits, content=content, tools=sorted(tools)):
                    shutil.rmtree(self.build / "cache", ignore_errors=True)
                    # The other viewer present and right: it never stands in.
                    other = 96 - bits
                    other_digest = self.place_viewer(other, b"MZ the other viewer")
                    digest = self.place_viewer(bits, content) if content is not None else "0" * 64
                    pins = {bits: digest if pinned else "f" * 64, other: other_digest}
                    with mock.patch.object(real, "pinned_sha256", side_effect=pins.get), \
                            mock.patch.object(real.shutil, "which", side_effect=tools.get):
                        problems = real.missing(self.build, bits)
                        for word in words:
                            self.assertIn(word, "; ".join(problems))
                        if words:
                            with self.assertRaises(ScenarioFailure):
                                real.require(self.build, bits)
                        else:
                            self.assertEqual(problems, [])
                            self.assertEqual(real.require(self.build, bits).viewer,
                                             real.cached_viewer(self.build, bits))

    def test_each_viewer_has_its_own_pin_in_the_script(self):
        pins = {bits: real.pinned_sha256(bits) for bits in real.VIEWERS}
        for bits, pin in pins.items():
            self.assertRegex(pin, "^[0-9a-f]{64}$")
            self.assertIn(pin, real.GET_VIEWER.read_text())
        self.assertEqual(len(set(pins.values())), len(pins))
        self.assertEqual(pins[64],
                         "7f35436153011b4a16761d2dbd3841b5b1f26c2e44f80beca10feb84d4707318")

    def test_dde_printing_follows_the_copys_bitness(self):
        for bits, prints in ((64, False), (32, True)):
            with self.subTest(bits=bits):
                with mock.patch.object(real, "pe_bits", return_value=bits):
                    self.assertEqual(real.prints_dde(self.build / "SumatraPDF.exe"), prints)


class MissingFailsNeverPasses(unittest.TestCase):
    """run_scenario on a scenario that needs a real viewer, with nothing installed."""

    def run_one(self, support, bits, arch="x86_64"):
        def body(ctx):
            real.require(ctx.build_dir, bits)

        why = f"the real {real.describe(bits)}, a 32-bit program" if bits == 32 else False
        entry = Scenario("real", body, ("i686", "x86_64"), "C.UTF-8", __name__, why,
                         real.describe(bits))
        context = mock.MagicMock()
        context.build_dir = Path("/nonexistent")
        with mock.patch("harness.scenario.Context", return_value=context), \
                mock.patch("harness.scenario._generated_locales", return_value={"c.utf8"}):
            return run_scenario(entry, None, Path("/nonexistent"), arch, Path("/nonexistent"),
                                support)

    def test_missing_viewer_fails_with_the_reason(self):
        for bits, can in ((64, True), (64, False), (32, True)):
            with self.subTest(bits=bits, machine_runs_32bit=can):
                outcome = self.run_one(_support(can, "no 32-bit here"), bits)
                self.assertEqual(outcome.status, FAILED)
                self.assertIn("prerequisites are missing", outcome.reason)
                self.assertIn(f"{bits}-bit", outcome.reason)
                self.assertIn("get-viewer.sh", outcome.reason)

    def test_no_32bit_skips_naming_what_needs_it(self):
        cases = [  # viewer, build, reason
            (32, "x86_64", "needs the real SumatraPDF 3.4.6 (32-bit), a 32-bit program, "
                           "and no 32-bit here"),
            (32, "i686", "needs the i686 build, and no 32-bit here"),
            (64, "i686", "needs the i686 build, and no 32-bit here"),
        ]
        for bits, arch, reason in cases:
            with self.subTest(bits=bits, arch=arch):
                outcome = self.run_one(_support(False, "no 32-bit here"), bits, arch)
                self.assertEqual((outcome.status, outcome.reason), (SKIPPED, reason))


def _support(can, why):
    return bits.Support(can, why)


@unittest.skipUnless(shutil.which("pdflatex") and shutil.which("synctex"),
                     "pdflatex and synctex are not installed (scripts/setup.sh installs them)")
class ProjectByPdflatex(unittest.TestCase):
    """The project the scenarios drive the viewer over, made for real."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="pelvane-project-"))
        self.addCleanup(shutil.rmtree, self.root)
        self.tools = real.Tools(None, shutil.which("pdflatex"), shutil.which("synctex"))

    def synctex(self, project):
        return gzip.decompress((project.folder / "thesis.synctex.gz").read_bytes()).decode()

    def inputs(self, project):
        return [l.split(":", 2)[2] for l in self.synctex(project).split("\n")
                if l.startswith("Input:")]

    def sheets(self, project):
        """The pages synctex describes ("{N" opens page N)."""
        return [int(l[1:]) for l in self.synctex(project).split("\n") if l[:1] == "{"]

    def test_pages_and_drive_inputs(self):
        for name in ("thesis", "\ub17c\ubb38 \ucd08\uc548"):
            with self.subTest(folder=name):
                project = real.make_project(self.tools, self.root / name)
                self.assertEqual(project.pdf, self.root / name / "thesis.pdf")
                self.assertEqual(self.sheets(project), [1, 2, 3, 4, 5, 6])
                inputs = self.inputs(project)
                folder = "Z:" + str(self.root / name)
                for source in real.PROJECT_FILES:
                    self.assertIn(f"{folder}/{source}", inputs)
                self.assertEqual([i for i in inputs if not i.startswith("Z:/")], [])
                self.assertEqual([i for i in inputs if "/./" in i], [])

    def test_a_line_off_its_page_fails_before_any_viewer_runs(self):
        moved = dict(real.LINES, results=real.Line("results", "parts/chapters/method.tex", 5, 5))
        with mock.patch.object(real, "LINES", moved), self.assertRaises(ScenarioFailure) as caught:
            real.make_project(self.tools, self.root / "thesis")
        self.assertIn("line 5 on page(s) [6]", str(caught.exception))

    def test_a_tex_error_fails_with_the_log(self):
        broken = dict(real.PROJECT_FILES, **{"thesis.tex": "\\documentclass{book}\n\\undefined\n"})
        with mock.patch.object(real, "PROJECT_FILES", broken), \
                self.assertRaises(ScenarioFailure) as caught:
            real.make_project(self.tools, self.root / "broken")
        self.assertIn("pdflatex ended with 1", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
