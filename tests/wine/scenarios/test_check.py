"""`Pelvane --check`: each problem made for real (pdflatex at test time, a
stand-in viewer and host), the report's name, hint and exit code, and that
the check changed nothing: Tovarin.ini byte for byte, no report at the
host, no execute at the viewer, no program started (kpsewhich and the
viewer stand-ins write down every start)."""

import gzip
import os
import re
import shutil
import subprocess
import time

from harness import expect, expect_equal, logs, scenario
from harness import real_viewer as real
from harness.real_viewer import LINES
from harness.errors import ScenarioFailure
from pelvane_support import host_folder, nothing_installed, viewer_ini, write
from test_real_viewer import each_viewer, search, setting_up

KOREAN = "ko_KR.UTF-8"
SUMATRA_INI = viewer_ini(r"C:\Program Files\SumatraPDF\SumatraPDF.exe")

MAIN = ("\\documentclass{article}\n"          # 1
        "\\begin{document}\n"                 # 2
        "First paragraph on page one.\n"      # 3
        "\\input{parts/intro}\n"              # 4
        "\\end{document}\n")                  # 5
INTRO = ("% !TEX root = ../main.tex\n"        # 1
         "% a comment line\n"                 # 2
         "The introduction stands here.\n")   # 3


def pdflatex(ctx, folder, *options, main="main.tex", drive=True):
    """Compiles `main` in `folder` with the Linux pdflatex and `options`;
    with `drive`, the synctex inputs are rewritten to the Z:/ form a TeX
    on Windows records (the viewer under Wine matches those)."""
    tool = shutil.which("pdflatex")
    if tool is None:
        raise ScenarioFailure("pdflatex is missing (texlive-latex-base)")
    done = subprocess.run([tool, "-interaction=nonstopmode", "-halt-on-error", *options, main],
                          cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=180,
                          check=False, env=dict(os.environ, LC_ALL="C.UTF-8"))
    if done.returncode != 0:
        tail = done.stdout.decode("utf-8", "replace")[-1500:]
        raise ScenarioFailure(f"pdflatex {options} ended with {done.returncode}:\n{tail}")
    for synctex in folder.rglob("*.synctex.gz"):
        if drive:
            text = gzip.decompress(synctex.read_bytes()).decode("utf-8")
            synctex.write_bytes(gzip.compress(real.drive_inputs(text).encode("utf-8")))


def project(ctx, folder="paper", *options, synctex=True):
    """main.tex and parts/intro.tex, compiled. Returns (main, intro)."""
    base = ctx.work / folder
    main = write(base / "main.tex", MAIN)
    intro = write(base / "parts" / "intro.tex", INTRO)
    pdflatex(ctx, base, *((("-synctex=1",) if synctex else ()) + options))
    return main, intro


class Unchanged:
    """What a check may not change, taken before it and compared after."""

    def __init__(self, ctx, bin_folder):
        self.ctx, self.ini = ctx, bin_folder / "Tovarin.ini"
        self.ini_bytes = self.ini.read_bytes() if self.ini.exists() else None
        self.listing = sorted(p.name for p in bin_folder.iterdir())

    def verify(self, host=None, answerer=None):
        ctx = self.ctx
        after = self.ini.read_bytes() if self.ini.exists() else None
        expect_equal(after, self.ini_bytes, "Tovarin.ini byte for byte")
        expect_equal(sorted(p.name for p in self.ini.parent.iterdir()), self.listing,
                     "no file made beside Tovarin.ini")
        if host is not None:
            expect_equal(host.messages(), [], "no report at the host")
        if answerer is not None:
            expect_equal(answerer.dialogs(), [], "no dialog")
        expect_equal(logs.dde_executes(ctx.log_dir, "sumatra"), [], "no execute at the viewer")
        expect_equal(logs.kpsewhich_calls(ctx.log_dir), [], "kpsewhich not started")
        expect_equal(logs.launches(ctx.log_dir, "viewer"), [], "no viewer started")
        starts = [e for e in logs.dde_events(ctx.log_dir, "sumatra") if e.startswith("start ")]
        expect(len(starts) <= 1, f"no SumatraPDF started by the check: {starts}")


def check(ctx, args, codepage="cp1252", **kwargs):
    """Runs the check: (exit code, report text, result names)."""
    result = ctx.run(ctx.pelvane, ["--check", *[str(a) for a in args]], **kwargs)
    text = result.stdout.decode(codepage)
    lines = text.rstrip("\r\n").split("\r\n")
    if not lines[-1].startswith("Result:"):
        raise ScenarioFailure(f"the report does not end in its result line:\n{text}")
    names = lines[-1][len("Result:"):].split()
    return result.code, text, names


def check_changing_nothing(ctx, folder, args, **kwargs):
    """Runs the check with the host and the dialog answerer up, and verifies
    that it changed nothing (Unchanged); gives what check() gives."""
    unchanged = Unchanged(ctx, folder)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = check(ctx, args, **kwargs)
        unchanged.verify(host, answerer)
    return result


def problem_line(text, name):
    for line in text.split("\r\n"):
        if line.strip().startswith(name + " ("):
            return line.strip()
    raise ScenarioFailure(f"no problem line for {name} in:\n{text}")


def standing(ctx, ini=SUMATRA_INI, viewer=True):
    """The host's folder with `ini`, and the stand-in SumatraPDF running."""
    folder = host_folder(ctx, ini=ini)
    if viewer:
        ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    return folder


@scenario
def sound_project_is_ok_and_nothing_changes(ctx):
    nothing_installed(ctx)
    folder = standing(ctx, ini="[TeXSystem]\r\nuserDefinedPDFViewer=SumatraPDF\r\n")
    main, intro = project(ctx)
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3, 1])
    expect_equal((code, names), (0, ["ok"]), f"result of:\n{text}")
    pdf = ctx.win(main)[:-4] + ".pdf"
    expect(f'A run would send: [ForwardSearch("{pdf}","parts/intro.tex",3,1,0,1)]' in text,
           f"the command a run sends:\n{text}")
    expect("DDE service SUMATRA, topic control: a viewer answers now" in text, "the viewer answers")
    expect("[TeXSystem] PDFCloseWhenMakePDF: absent; a run would add PDFCloseWhenMakePDF=1" in text,
           "the key a run would add")
    expect(f'synctex view -i 3:1:"{ctx.win(intro)}" -o "{pdf}"' in text, "the command to retry")


@scenario
def compiled_without_synctex(ctx):
    folder = standing(ctx)
    main, intro = project(ctx, synctex=False)
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (3, ["no-synctex"]), f"result of:\n{text}")
    expect("-synctex=1" in problem_line(text, "no-synctex"), "the hint")


@scenario
def pdf_made_in_a_build_folder(ctx):
    folder = standing(ctx)
    base = ctx.work / "paper"
    main = write(base / "main.tex", MAIN)
    intro = write(base / "parts" / "intro.tex", INTRO)
    (base / "build").mkdir()
    pdflatex(ctx, base, "-synctex=1", "-output-directory=build")
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (3, ["no-pdf"]), f"result of:\n{text}")
    expect(f"The PDF is made in {ctx.win(base / 'build')}" in problem_line(text, "no-pdf"),
           f"the hint names the build folder:\n{text}")
    expect(f"lies below the main file's folder: {ctx.win(base / 'build' / 'main.pdf')}" in text,
           "the PDF found below")


@scenario
def synctex_older_than_the_pdf(ctx):
    folder = standing(ctx)
    main, intro = project(ctx)
    synctex = main.with_suffix(".synctex.gz")
    hour_ago = time.time() - 3600
    os.utime(synctex, (hour_ago, hour_ago))
    os.utime(intro, (hour_ago, hour_ago))
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (2, ["synctex-older-than-pdf"]), f"result of:\n{text}")
    expect("Compile again with -synctex=1" in problem_line(text, "synctex-older-than-pdf"), "hint")


@scenario
def synctex_left_busy(ctx):
    folder = standing(ctx)
    main, intro = project(ctx)
    synctex = main.with_suffix(".synctex.gz")
    synctex.rename(synctex.with_name("main.synctex.gz(busy)"))
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (3, ["synctex-busy"]), f"result of:\n{text}")
    expect("delete main.synctex.gz(busy)" in problem_line(text, "synctex-busy"), "hint")


@scenario
def edited_after_the_pdf(ctx):
    folder = standing(ctx)
    main, intro = project(ctx)
    later = time.time() + 3600
    os.utime(intro, (later, later))
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (2, ["edited-after-pdf"]), f"result of:\n{text}")


@scenario
def viewer_not_found(ctx):
    nothing_installed(ctx)
    folder = standing(ctx, ini=viewer_ini(r"C:\nowhere\SumatraPDF.exe"), viewer=False)
    main, intro = project(ctx)
    unchanged = Unchanged(ctx, folder)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        # The stand-ins' folder off the search path: no sumatrapdf.exe anywhere.
        code, text, names = check(ctx, [ctx.win(intro), 3], env={"WINEPATH": None})
        unchanged.verify(host, answerer)
    expect_equal((code, names), (3, ["viewer-not-found"]), f"result of:\n{text}")
    expect("DDE service SUMATRA, topic control: no viewer answers now" in text, "nobody answers")
    expect("Install the viewer" in problem_line(text, "viewer-not-found"), "hint")
    expect("A run would show: Error: Cannot connect to sumatraPDF" in text, "the run's dialog")


@scenario
def refused_viewer_with_sumatra_still_used(ctx):
    nothing_installed(ctx)
    batch = write(ctx.work / "tools" / "SumatraPDF.bat", "@echo off\r\n")
    folder = standing(ctx, ini=viewer_ini(ctx.win(batch)))
    main, intro = project(ctx)
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (2, ["viewer-refused"]), f"result of:\n{text}")
    expect("Another viewer is used instead" in problem_line(text, "viewer-refused"), "hint")
    expect("DDE service SUMATRA, topic control: a viewer answers now" in text, "SumatraPDF answers")


@scenario
def refused_command_and_nothing_else(ctx):
    batch = write(ctx.work / "tools" / "view.bat", "@echo off\r\n")
    ini = ("[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
           f"ForwardSearchCommand={ctx.win(batch)} \"%pdf%\" %line%\r\n")
    folder = standing(ctx, ini=ini, viewer=False)
    main, intro = project(ctx)
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (3, ["viewer-refused"]), f"result of:\n{text}")
    expect("to a program (.exe)" in problem_line(text, "viewer-refused"), "hint")


@scenario
def no_host_window(ctx):
    folder = standing(ctx)
    main, intro = project(ctx)
    unchanged = Unchanged(ctx, folder)
    with ctx.dialogs("ok") as answerer:
        code, text, names = check(ctx, [ctx.win(intro), 3])
        unchanged.verify(None, answerer)
    expect_equal((code, names), (2, ["no-host-window"]), f"result of:\n{text}")
    expect("Start Tovarin" in problem_line(text, "no-host-window"), "hint")
    expect("Window: not there" in text, "the host section")


@scenario
def check_without_a_file_and_version(ctx):
    host_folder(ctx)
    with ctx.dialogs("yes") as answerer:
        code, text, names = check(ctx, [ctx.win(ctx.work / "missing.tex")])
        result = ctx.run(ctx.pelvane, ["--version"])
        expect_equal(answerer.dialogs(), [], "no dialog, not even the usage")
    expect_equal((code, names), (3, ["no-tex-file"]), f"result of:\n{text}")
    build = "x86_64" if ctx.arch == "x86_64" else "i686"
    cmake = (ctx.build_dir.parent / "CMakeLists.txt").read_text()
    version = re.search(r"project\(Pelvane VERSION (\S+)", cmake).group(1)
    expect_equal((result.code, result.stdout), (0, f"Pelvane {version} ({build})\r\n".encode()),
                 "--version")


@scenario
def run_tells_the_host_of_a_missing_synctex_file_after_the_command(ctx):
    standing(ctx)
    main, intro = project(ctx, synctex=False)
    with ctx.host() as host, ctx.dialogs("ok"):
        result = ctx.run(ctx.pelvane, [ctx.win(intro), "3", "1"])
        ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir), what="the command at the viewer")
        messages = host.messages()
    expect_equal(result.code, 0, "exit code")
    texts = [m.data[:-1].decode("cp1252") for m in messages]
    pdf = ctx.win(main)[:-4] + ".pdf"
    at = next(i for i, t in enumerate(texts) if t.startswith("DDEcall serviceApplication"))
    expect_equal(texts[at + 1:], [f"SyncTeX: no main.synctex.gz beside {pdf}: the viewer cannot "
                                  "find the line. Compile with -synctex=1."],
                 "one line after the command")
    expect(all(not t.startswith("SyncTeX") for t in texts[:at]), "nothing of it before")


@scenario
def project_copied_after_compiling(ctx):
    folder = standing(ctx)
    built, _ = project(ctx, "built")
    shutil.copytree(built.parent, ctx.work / "copy")
    intro = ctx.work / "copy" / "parts" / "intro.tex"
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect_equal((code, names), (3, ["not-in-synctex"]), f"result of:\n{text}")
    named = "Z:" + str(built.parent / "parts" / "intro.tex")
    expect(f"names it {named}" in problem_line(text, "not-in-synctex"), f"the hint:\n{text}")
    expect(f":{named}: another folder" in text, f"the closest name and what differs:\n{text}")


@scenario
def synctex_file_cut_short(ctx):
    folder = standing(ctx)
    main, intro = project(ctx)
    synctex = main.with_suffix(".synctex.gz")
    data = synctex.read_bytes()
    synctex.write_bytes(data[:len(data) // 2])
    code, text, names = check_changing_nothing(ctx, folder, [ctx.win(intro), 3])
    expect("synctex-truncated" in names, f"result of:\n{text}")
    expect_equal(code, 3, "exit code")
    expect("ends before its postamble" in problem_line(text, "synctex-truncated"), "hint")
    expect("Format: gzip" in text, "gzip by its signature")


def run_in_console(ctx, args, locale, codepage):
    """Runs Pelvane with a terminal as its standard output, which Wine makes
    a console of, whose output code page cmd's chcp sets first: (exit code,
    what the terminal received)."""
    import pty
    import select
    master, slave = pty.openpty()
    # Each word its own argument: Wine joins them with blanks, and quotes
    # only a word that holds one (none here).
    words = ["/c", "chcp", str(codepage), ">nul", "&", ctx.win(ctx.pelvane), *map(str, args)]
    if any(" " in w for w in words[5:]):
        raise ScenarioFailure(f"a blank in {words[5:]}: cmd would need quotes")
    with open(ctx.output_dir / "console-Pelvane.stderr", "wb") as err:
        process = subprocess.Popen(ctx.prefix.command("cmd", words),
                                   env=ctx.environment(None, locale), cwd=ctx.work, stdin=slave,
                                   stdout=slave, stderr=err, close_fds=True)
    os.close(slave)
    out, deadline = b"", time.monotonic() + 60
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:  # the terminal's other side has gone
                    break
                if not data:
                    break
                out += data
            elif process.poll() is not None:
                break
            if time.monotonic() > deadline:
                process.kill()
                raise ScenarioFailure("Pelvane in a console did not end within 60 s")
        return process.wait(30), out
    finally:
        os.close(master)


@scenario(locale=KOREAN)
def hangul_project_under_code_page_949(ctx):
    folder = standing(ctx)
    main, intro = project(ctx, "\ub17c\ubb38")  # 논문
    unchanged = Unchanged(ctx, folder)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        code, text, names = check(ctx, [ctx.win(intro), 3], codepage="cp949")
        # In a console the same report shows as the characters it is,
        # whatever the console's code page (437 here, which has no Hangul):
        # the terminal receives them in its own UTF-8.
        console_code, shown = run_in_console(ctx, ["--check", ctx.win(intro), 3], KOREAN, 437)
        unchanged.verify(host, answerer)
    expect_equal((code, names), (0, ["ok"]), f"result of:\n{text}")
    expect(f"File: {ctx.win(intro)}: exists" in text, "the Hangul path, in code page 949 bytes")
    expect("The viewer shows page 1 (from line 3)" in text, f"found among the inputs:\n{text}")
    found = [l for l in text.split("\r\n") if "The edited file is Input:" in l]
    expect(len(found) == 1 and "\ub17c\ubb38" in found[0],
           f"the input's UTF-8 name shown in code page 949: {found}")
    expect_equal(console_code, 0, "exit code in a console")
    # Wine's console draws on the terminal: its escape sequences go, and so
    # do the line ends, where it wraps long lines at the terminal's width.
    screen = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", shown.decode("utf-8", "replace"))
    joined = screen.replace("\r", "").replace("\n", "")
    expect(f"File: {ctx.win(intro)}: exists" in joined, f"the console shows:\n{screen[:3000]}")
    expect("Result: ok" in joined, "the result line in the console")


@each_viewer()
def check_beside_the_real_viewer(ctx, bits):
    project, viewer = setting_up(ctx, bits)
    unchanged = Unchanged(ctx, ctx.work / "bin")
    pdf = ctx.win(project.pdf)
    # While the viewer runs, the check finds that it answers, and sends it
    # nothing: it never opens the PDF.
    real.reset_settings(viewer)
    process = ctx.start(viewer, [])
    real.wait_for_frame(ctx)
    line = LINES["theory"]
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        code, text, names = check(ctx, [ctx.win(project.folder / line.file), line.line, 1])
        unchanged.verify(host, answerer)
    real.close_viewer(ctx)
    process.wait(30)
    expect_equal((code, names), (0, ["ok"]), f"result of:\n{text}")
    expect("DDE service SUMATRA, topic control: a viewer answers now" in text, "it answers")
    expect(f"The viewer shows page {line.page} (from line {line.line})" in text, "the page")
    if real.prints_dde(viewer):
        expect_equal(real.dde_commands(process.stdout()), [], "the viewer was sent nothing")
    states = real.read_settings(viewer).get("FileStates", {}).get("", [])
    expect(not any(real.same_path(s.get("FilePath", ""), pdf) for s in states),
           "the viewer never opened the PDF")

    # Lines without a record of their own: where the check says the viewer
    # falls back to a near line, the real viewer shows that page; where it
    # says the viewer finds nothing, the viewer opens the PDF at its top.
    without = 0
    for file, number in (("parts/theory.tex", 1), ("thesis.tex", 1),
                         ("parts/chapters/method.tex", 4)):
        with ctx.host() as host:
            code, text, names = check(ctx, [ctx.win(project.folder / file), number, 1])
        if "no-record-at-line" not in names:
            continue
        without += 1
        shown = re.search(r"The viewer shows page (\d+) \(from line (\d+)", text)
        expect_equal(code, 2 if shown else 3, f"{file}:{number}: exit code of:\n{text}")
        page = int(shown.group(1)) if shown else 1
        search(ctx, project, viewer, real.Line(f"{file}:{number}", file, number, page),
               running=True)
    expect(without > 0, "a line without a record was checked")


# Three pages, far apart in the source: line 3 on page 1, 201 on page 2,
# 202 and 203 on page 3; comments between and after.
FAR = ("\\documentclass{article}\n\\begin{document}\nPage one.\\clearpage\n"   # 1-3
       + "% a comment\n" * 197                                            # 4-200
       + "Page two.\\clearpage\nPage three.\n\\end{document}\n"          # 201-203
       + "% after the end\n" * 40)                                        # 204-243


def viewer_moves(ctx, viewer, main, first, then):
    """One session of the real viewer: a forward search from line `first`,
    then one from line `then`; the page it recorded at its close."""
    real.reset_settings(viewer)
    process = ctx.start(viewer, [])
    real.wait_for_frame(ctx)
    with ctx.host(), ctx.dialogs("ok") as answerer:
        for line in (first, then):
            result = ctx.run(ctx.pelvane, [ctx.win(main), line, 1])
            expect_equal(result.code, 0, f"Pelvane's exit code for line {line}")
            if line == first:
                real.wait_for_frame(ctx, title="main.pdf")
        # The second execute is queued before this close.
        real.close_viewer(ctx)
        expect_equal(answerer.dialogs(), [], "no dialog")
    process.wait(30)
    if real.prints_dde(viewer):
        expect_equal(len(real.dde_commands(process.stdout())), 2, "both commands reached it")
    state = real.recorded_state(real.read_settings(viewer), ctx.win(main.with_suffix(".pdf")))
    return state.get("PageNo")


@each_viewer()
def line_without_a_record_as_the_real_viewer_finds_it(ctx, bits):
    # A line with no record: SumatraPDF takes the next line below with
    # records, however far (line 40 -> 201, page 2, where synctex view
    # takes line 3, page 1); after the last record it finds nothing and
    # does not move. The check says the same, and exits 2 and 3.
    tools = real.require(ctx.build_dir, bits)
    viewer = real.portable_viewer(tools, ctx.work / "viewer")
    host_folder(ctx, ini=viewer_ini(ctx.win(viewer)))
    main = write(ctx.work / "far" / "main.tex", FAR)
    pdflatex(ctx, main.parent, "-synctex=1")
    with ctx.host():
        near = check(ctx, [ctx.win(main), 40])
        after = check(ctx, [ctx.win(main), 230])
    expect_equal(near[::2], (2, ["no-record-at-line"]), f"line 40:\n{near[1]}")
    expect("The viewer shows page 2 (from line 201, the next line with records)" in near[1],
           f"line 40:\n{near[1]}")
    expect("synctex view takes line 3 instead (page 1)" in near[1], "synctex view differs")
    expect_equal(after[::2], (3, ["no-record-at-line"]), f"line 230:\n{after[1]}")
    expect("The viewer finds nothing from this line on"
           in problem_line(after[1], "no-record-at-line"), "hint")
    expect_equal(viewer_moves(ctx, viewer, main, 202, 40), "2",
                 "from page 3, line 40 goes to page 2")
    expect_equal(viewer_moves(ctx, viewer, main, 3, 230), "1",
                 "from page 1, line 230 stays there")
