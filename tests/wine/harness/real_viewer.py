"""The real SumatraPDF and pdflatex: what proves that a forward search
lands on the right page, where the stand-in only proves the bytes.

Two viewers, both fetched by scripts/get-viewer.sh into
<build>/cache/sumatrapdf/ after checking their SHA-256: SumatraPDF 3.3.3
for x86-64, which runs on every machine, and the portable 32-bit 3.4.6,
which runs only where 32-bit programs do. pdflatex comes with
texlive-latex-base (scripts/setup.sh). `require()` fails the scenario,
naming what is missing and what installs it: a scenario that needs them
never passes without them.

The viewer tells what it showed only through its settings file, which it
writes when it ends: kept portable (the file beside the program), it
records each document's FilePath and PageNo. Each forward search is
therefore one viewer session: start it (or let Pelvane start it), search,
close it (windowclass.exe posts WM_CLOSE and waits for it to end), read.
"""

import gzip
import hashlib
import ntpath
import os
import posixpath
import re
import shutil
import subprocess
from collections import namedtuple
from pathlib import Path

from .errors import ScenarioFailure
from .wine import pe_bits

ROOT = Path(__file__).resolve().parents[3]
GET_VIEWER = ROOT / "scripts" / "get-viewer.sh"
# A real viewer: its bitness, its version, its file in the cache, and
# whether it prints each DDE command it handles ("HandleDdeCmds: '...'",
# 3.4.6 does, 3.3.3 does not).
Viewer = namedtuple("Viewer", "bits version file prints_dde")
VIEWERS = {
    64: Viewer(64, "3.3.3", "SumatraPDF-3.3.3-64.exe", False),
    32: Viewer(32, "3.4.6", "SumatraPDF-3.4.6-32.exe", True),
}
FRAME_CLASS = "SUMATRA_PDF_FRAME"
SETTINGS_FILE = "SumatraPDF-settings.txt"

# Single page at fit-page zoom: the page the viewer records is then the one
# it shows, never a neighbour that a continuous layout scrolled into view.
# No update check and no session to restore: nothing but our command moves it.
INITIAL_SETTINGS = (
    "CheckForUpdates = false\n"
    "RestoreSession = false\n"
    "RememberOpenedFiles = true\n"
    "RememberStatePerDocument = true\n"
    "ShowStartPage = false\n"
    "DefaultDisplayMode = single page\n"
    "DefaultZoom = fit page\n"
)

Tools = namedtuple("Tools", "viewer pdflatex synctex")
# A source line of the test project: file relative to the project folder,
# line number, and the page pdflatex puts it on.
Line = namedtuple("Line", "name file line page")
Project = namedtuple("Project", "folder main pdf")

# A book of six pages: the main file, a part and a chapter in subfolders,
# each bound to the main file by its magic comment.
PROJECT_FILES = {
    "thesis.tex": (
        "\\documentclass[openany]{book}\n"
        "\\begin{document}\n"
        "\\chapter*{Preface}\n"
        "The preface stands on the first page.\n"
        "\\clearpage\n"
        "A note stands on the second page.\n"
        "\\include{parts/theory}\n"
        "\\include{parts/chapters/method}\n"
        "\\end{document}\n"),
    "parts/theory.tex": (
        "% !TEX root = ../thesis.tex\n"
        "\\part{Theory}\n"
        "The theory stands on the page after the part page.\n"),
    "parts/chapters/method.tex": (
        "% !TEX root = ../../thesis.tex\n"
        "\\chapter{Method}\n"
        "The method stands on the first page of its chapter.\n"
        "\\clearpage\n"
        "The results stand on the next page.\n"),
}
MAIN_FILE = "thesis.tex"

LINES = {line.name: line for line in [
    Line("preface", "thesis.tex", 4, 1),
    Line("note", "thesis.tex", 6, 2),
    Line("theory", "parts/theory.tex", 3, 4),
    Line("method", "parts/chapters/method.tex", 3, 5),
    Line("results", "parts/chapters/method.tex", 5, 6),
]}


# Prerequisites ---------------------------------------------------------------

def describe(bits):
    """The viewer of `bits` in words: "SumatraPDF 3.3.3 (64-bit)"."""
    return f"SumatraPDF {VIEWERS[bits].version} ({bits}-bit)"


def cached_viewer(build_dir, bits):
    return Path(build_dir) / "cache" / "sumatrapdf" / VIEWERS[bits].file


def pinned_sha256(bits):
    """The SHA-256 get-viewer.sh accepts for the viewer of `bits`: kept in
    the script only, on that viewer's `fetch` line."""
    name = re.escape(VIEWERS[bits].file)
    found = re.search(rf"^fetch {name} \S+ \S+ ([0-9a-f]{{64}})\b", GET_VIEWER.read_text(), re.M)
    if not found:
        raise ScenarioFailure(f"no fetch line for {VIEWERS[bits].file} in {GET_VIEWER}")
    return found.group(1)


def _sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def missing(build_dir, bits):
    """What a real-viewer scenario with the viewer of `bits` needs and does
    not find here, in words."""
    problems = []
    viewer = cached_viewer(build_dir, bits)
    if not viewer.is_file():
        problems.append(f"the real {describe(bits)} is not at {viewer} "
                        "(bash scripts/get-viewer.sh fetches it; scripts/setup.sh runs that)")
    elif _sha256(viewer) != pinned_sha256(bits):
        problems.append(f"{viewer} does not match the SHA-256 pinned in {GET_VIEWER.name}: "
                        "not run (bash scripts/get-viewer.sh fetches it again)")
    for tool in ("pdflatex", "synctex"):
        if not shutil.which(tool):
            problems.append(f"{tool} is not installed "
                            "(scripts/setup.sh installs it with texlive-latex-base)")
    return problems


def require(build_dir, bits):
    """Tools(viewer, pdflatex, synctex) with the viewer of `bits`; fails the
    scenario when any is missing."""
    problems = missing(build_dir, bits)
    if problems:
        raise ScenarioFailure("the real viewer's prerequisites are missing: " + "; ".join(problems))
    return Tools(cached_viewer(build_dir, bits), shutil.which("pdflatex"), shutil.which("synctex"))


# The project, made by pdflatex -------------------------------------------------

def drive_inputs(synctex_text, drive="Z:"):
    """The synctex text with each `Input:` that holds an absolute Linux path
    rewritten to the drive form a TeX on Windows records (`Z:/a/b.tex`,
    the `/./` TeX Live puts after the current folder taken out). The viewer
    under Wine matches its source paths against these."""
    out = []
    for line in synctex_text.split("\n"):
        parts = line.split(":", 2)
        if len(parts) == 3 and parts[0] == "Input" and parts[2].startswith("/"):
            line = f"Input:{parts[1]}:{drive}{posixpath.normpath(parts[2])}"
        out.append(line)
    return "\n".join(out)


def _synctex_pages(tools, folder, line):
    done = subprocess.run(
        [tools.synctex, "view", "-i", f"{line.line}:1:{line.file}", "-o", "thesis.pdf"],
        cwd=folder, capture_output=True, text=True, timeout=60, check=False,
        env=dict(os.environ, LC_ALL="C.UTF-8"))
    if done.returncode != 0:
        raise ScenarioFailure(f"synctex view for {line.file}:{line.line} ended with "
                              f"{done.returncode}: {done.stderr.strip()}")
    return [int(l.split(":", 1)[1]) for l in done.stdout.splitlines() if l.startswith("Page:")]


def make_project(tools, folder):
    """Writes the test project into `folder`, makes thesis.pdf and
    thesis.synctex.gz with pdflatex, checks that each line of LINES is on
    its page, and rewrites the synctex inputs to drive paths."""
    folder = Path(folder)
    for name, text in PROJECT_FILES.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="ascii")
    done = subprocess.run(
        [tools.pdflatex, "-synctex=1", "-interaction=nonstopmode", "-halt-on-error", MAIN_FILE],
        cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=180, check=False,
        env=dict(os.environ, LC_ALL="C.UTF-8"))
    pdf, synctex = folder / "thesis.pdf", folder / "thesis.synctex.gz"
    if done.returncode != 0 or not pdf.is_file() or not synctex.is_file():
        tail = done.stdout.decode("utf-8", "replace")[-1500:]
        raise ScenarioFailure(f"pdflatex ended with {done.returncode} in {folder}:\n{tail}")
    # A TeX that lays the project out otherwise would make every later
    # check fail far from the cause: say it here.
    for line in LINES.values():
        pages = _synctex_pages(tools, folder, line)
        if not pages or pages[0] != line.page:
            raise ScenarioFailure(f"pdflatex put {line.file} line {line.line} on page(s) "
                                  f"{pages}, the scenarios expect page {line.page}")
    text = gzip.decompress(synctex.read_bytes()).decode("utf-8")
    synctex.write_bytes(gzip.compress(drive_inputs(text).encode("utf-8")))
    return Project(folder, folder / MAIN_FILE, pdf)


# The viewer's settings -----------------------------------------------------------

def portable_viewer(tools, folder):
    """A copy of the real viewer in `folder`, kept portable by its settings
    file beside it (which is also where it records what it showed)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    exe = folder / "SumatraPDF.exe"
    shutil.copy(tools.viewer, exe)
    reset_settings(exe)
    return exe


def prints_dde(exe):
    """Whether the viewer at `exe` (a copy of one of VIEWERS) prints each
    DDE command it handles."""
    return VIEWERS[pe_bits(exe)].prints_dde


def settings_path(exe, folder=None):
    """Where the viewer at `exe` keeps its settings: beside it (portable),
    or in `folder` when given (an installed viewer keeps them in
    %LOCALAPPDATA%\\SumatraPDF, see installed_settings_folder)."""
    return Path(folder or Path(exe).parent) / SETTINGS_FILE


def reset_settings(exe, folder=None):
    """Back to INITIAL_SETTINGS: no document state from an earlier run of the viewer."""
    path = settings_path(exe, folder)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(INITIAL_SETTINGS, encoding="utf-8")


def installed_settings_folder(ctx):
    """The folder where an installed SumatraPDF (one whose path the
    Uninstall entry's InstallLocation names) keeps its settings:
    %LOCALAPPDATA%\\SumatraPDF of the prefix's user, as a Linux path. Wine
    sets LOCALAPPDATA from the user's profile whatever the Linux
    environment says, so cmd is asked. It must not exist yet: another
    scenario expects to find nothing there; the caller removes it after."""
    result = ctx.tool("cmd", ["/c", "echo", "%LOCALAPPDATA%"])
    local = result.stdout.decode(errors="replace").strip()
    if not local or "%" in local:
        raise ScenarioFailure(f"LOCALAPPDATA is not set in the prefix: {local!r}")
    folder = ctx.linux(local) / "SumatraPDF"
    if folder.exists():
        raise ScenarioFailure(f"{folder} is left from an earlier run; remove it")
    return folder


def _unescape(value):
    # The settings file writes "$" as "$$", line breaks as "$n"/"$r", a tab
    # as "$t", and a leading "$" keeps leading blanks.
    out, i = [], 0
    while i < len(value):
        if value[i] == "$" and i + 1 < len(value):
            nxt = value[i + 1]
            if nxt in "$nrt":
                out.append({"$": "$", "n": "\n", "r": "\r", "t": "\t"}[nxt])
                i += 2
                continue
            if i == 0:
                i += 1
                continue
        out.append(value[i])
        i += 1
    return "".join(out)


def parse_settings(text):
    """The settings file as nested dicts: `Key = Value` gives a string,
    `Key [ ... ]` a dict, and the unnamed `[ ... ]` items of a block go in
    order into its "" entry (FileStates -> {"": [state, ...]}). An item not
    yet closed (a file read while it is being written) is left out."""
    root = {"": []}
    stack = [(root, None)]  # (block, the list an unnamed item joins when it closes)
    for raw in text.lstrip("\ufeff").splitlines():
        line = raw.strip()
        if not line or line[0] in "#;":
            continue
        if line == "]":
            if len(stack) > 1:
                block, joins = stack.pop()
                if joins is not None:
                    joins.append(block)
            continue
        if line == "[":
            stack.append(({"": []}, stack[-1][0][""]))
            continue
        if line.endswith("[") and "=" not in line:
            block = {"": []}
            stack[-1][0][line[:-1].strip()] = block
            stack.append((block, None))
            continue
        key, sep, value = line.partition("=")
        if sep:
            stack[-1][0][key.strip()] = _unescape(value.strip())
    return root


def read_settings(exe, folder=None):
    path = settings_path(exe, folder)
    try:
        return parse_settings(path.read_bytes().decode("utf-8", errors="replace"))
    except FileNotFoundError:
        raise ScenarioFailure(f"the viewer left no settings file at {path}") from None


def same_path(a, b):
    return ntpath.normcase(ntpath.normpath(a)) == ntpath.normcase(ntpath.normpath(b))


def recorded_state(settings, pdf_windows_path):
    """The state the viewer recorded for the PDF: a dict with FilePath and
    PageNo; fails when there is none, naming the files it did record."""
    states = settings.get("FileStates", {}).get("", [])
    for state in states:
        if same_path(state.get("FilePath", ""), pdf_windows_path):
            return state
    raise ScenarioFailure(f"the viewer recorded no state for {pdf_windows_path}; it recorded "
                          f"{[s.get('FilePath') for s in states]}")


# Driving the viewer ------------------------------------------------------------

def wait_for_frame(ctx, title=None, timeout=60):
    """Waits for the viewer's frame window (where it serves DDE), with
    `title` one whose title holds that text; the number of frames."""
    args = [FRAME_CLASS, "--timeout", int(timeout * 1000)] + (["--title", title] if title else [])
    result = ctx.run(ctx.standin("windowclass"), args, timeout=timeout + 30)
    if result.code != 0:
        what = f" titled with {title!r}" if title else ""
        raise ScenarioFailure(f"no {FRAME_CLASS} window{what} within {timeout:g}s "
                              f"(windowclass ended with {result.code})")
    return _frames(result.stdout)


def close_viewer(ctx, timeout=60):
    """Closes every viewer frame and waits until its program has ended
    (having written its settings); the number of frames closed."""
    result = ctx.run(ctx.standin("windowclass"),
                     [FRAME_CLASS, "--close", "--timeout", int(timeout * 1000)],
                     timeout=timeout + 30)
    if result.code == 1:
        raise ScenarioFailure(f"no {FRAME_CLASS} window to close: the viewer is not running")
    if result.code != 0:
        raise ScenarioFailure(f"the viewer did not end within {timeout:g}s of WM_CLOSE "
                              f"(windowclass ended with {result.code})")
    return _frames(result.stdout)


def _frames(stdout):
    found = re.search(rb"windows=(\d+)", stdout)
    return int(found.group(1)) if found else 0


def dde_commands(stdout):
    """The DDE commands the viewer printed having received them."""
    text = stdout.decode("utf-8", errors="replace")
    return re.findall(r"HandleDdeCmds: '(.*)'", text)
