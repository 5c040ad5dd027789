"""Settings and host discovery: the reports reach the real host window,
Tovarin.ini is kept intact, kpsewhich runs from the search path only."""

import shutil

from harness import expect, expect_equal, logs, scenario, versioninfo
from pelvane_support import FILE, LOG, MODE, host_folder, report, texts, write

KOREAN = "ko_KR.UTF-8"


@scenario
def chapter_file_reports_in_order(ctx):
    host_folder(ctx)
    main = write(ctx.work / "thesis" / "main.tex", "\\documentclass{book}\n")
    chapter = write(ctx.work / "thesis" / "ch" / "intro.tex",
                    "% !TEX root = ../main.tex\n% !TEX program = XeLaTeX\n\\chapter{A}\n")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "5", "1"])
        messages = host.messages()
    expect_equal(result.code, 0, "exit code")
    expect_equal(messages, [
        report(LOG, "Set main project file : " + ctx.win(main)),
        report(MODE, "Set Compile mode to xelatex using TeXworks Magic words"),
        report(FILE, ctx.win(main)),
    ], "reports")
    expect_equal(answerer.dialogs(), [], "no dialog")
    expect_equal(len(logs.kpsewhich_calls(ctx.log_dir)), 2, "kpsewhich runs")


@scenario
def ini_is_created_with_the_two_keys(ctx):
    folder = host_folder(ctx)
    write(ctx.work / "a.tex", "x")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        expect_equal(ctx.run(ctx.pelvane, ["a.tex"]).code, 0, "exit code")
    text = (folder / "Tovarin.ini").read_bytes().decode("cp1252")
    expect_equal([line.strip() for line in text.splitlines() if line.strip()],
                 ["[TeXSystem]", "userDefinedPDFViewer=", "PDFCloseWhenMakePDF=1"], "new file")
    expect_equal(answerer.dialogs(), [], "no dialog")


# Tovarin.ini before a run, and after it: only the two missing keys are
# added, at the end of their section, with the file's own line ends.
INI_CASES = [
    ("comments, spacing and CR LF",
     "; Tovarin settings\r\n[Editor]\r\nFont = Batang \r\n\r\n[TeXSystem]\r\n"
     "InstalledSystem=TeXLive\r\n\r\n[Recent]\r\nFile1=C:\\a.tex\r\n",
     "; Tovarin settings\r\n[Editor]\r\nFont = Batang \r\n\r\n[TeXSystem]\r\n"
     "InstalledSystem=TeXLive\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n\r\n"
     "[Recent]\r\nFile1=C:\\a.tex\r\n"),
    ("LF only, no final line end, no section",
     "[Editor]\n; tabs\tand blanks  \nFont=Batang",
     "[Editor]\n; tabs\tand blanks  \nFont=Batang\n[TeXSystem]\nuserDefinedPDFViewer=\n"
     "PDFCloseWhenMakePDF=1\n"),
    ("lone CR and mixed ends, one key present",
     "[texsystem]\rPDFCloseWhenMakePDF=0\r[Z]\r\nz=1\n",
     "[texsystem]\rPDFCloseWhenMakePDF=0\ruserDefinedPDFViewer=\r[Z]\r\nz=1\n"),
]


@scenario
def ini_keeps_every_other_byte(ctx):
    write(ctx.work / "a.tex", "x")
    for name, before, after in INI_CASES:
        folder = host_folder(ctx, ini=before)
        with ctx.host(), ctx.dialogs("ok") as answerer:
            ctx.run(ctx.pelvane, ["a.tex"])
            ctx.run(ctx.pelvane, ["a.tex"])  # a second run adds nothing
        expect_equal((folder / "Tovarin.ini").read_bytes().decode("cp1252"), after, name)
        expect_equal(answerer.dialogs(), [], f"{name}: no dialog")


@scenario
def missing_kpsewhich_is_reported_twice(ctx):
    host_folder(ctx)
    write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"], env={"WINEPATH": None})
        shown = answerer.wait_dialogs(2)
        messages = host.messages()
    expect_equal(result.code, 0, "exit code")
    expect_equal([d.text for d in shown], ["CreateProcess() failed: 2"] * 2, "dialogs")
    expect_equal([kind for kind, _ in texts(messages)], [LOG, FILE], "the run went on")


@scenario
def kpsewhich_in_the_project_folder_never_runs(ctx):
    host_folder(ctx)
    write(ctx.work / "proj" / "a.tex", "x")
    planted = ctx.work / "proj" / "kpsewhich.exe"
    shutil.copy(ctx.standin("viewer"), planted)  # records any start as viewer.log
    with ctx.host(), ctx.dialogs("ok") as answerer:
        for cwd in (ctx.work / "proj", ctx.work):
            ctx.run(ctx.pelvane, [ctx.win(ctx.work / "proj" / "a.tex")], cwd=cwd,
                    env={"WINEPATH": None})
    expect_equal(logs.launches(ctx.log_dir, "viewer"), [], "the planted program never ran")
    expect_equal(len(answerer.dialogs()), 4, "kpsewhich was not found, twice per run")


@scenario
def kpsewhich_is_looked_up_as_create_process_does(ctx):
    host_folder(ctx)
    tex = write(ctx.work / "proj" / "a.tex", "x")
    # Installed beside Pelvane.exe and nowhere on PATH: found there.
    installed = ctx.work / "Marsilia tools"
    installed.mkdir()
    shutil.copy(ctx.pelvane, installed / "Pelvane.exe")
    shutil.copy(ctx.standin("kpsewhich"), installed / "kpsewhich.exe")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(installed / "Pelvane.exe", [ctx.win(tex)], cwd=tex.parent,
                         env={"WINEPATH": None})
        expect_equal(result.code, 0, "exit code")
        expect_equal(answerer.dialogs(), [], "no dialog")
        expect_equal(len(logs.kpsewhich_calls(ctx.log_dir)), 2, "kpsewhich ran twice")
        # Only ".exe" completes the bare name: a kpsewhich.bat on PATH is not it.
        scripts = write(ctx.work / "scripts" / "kpsewhich.bat",
                        '@echo off\r\n>>"%PELVANE_TEST_LOG_DIR%\\kpsewhich-bat.log" echo %*\r\n').parent
        ctx.run(ctx.pelvane, [ctx.win(tex)], cwd=tex.parent, env={"WINEPATH": ctx.win(scripts)})
        shown = answerer.wait_dialogs(2)
        messages = host.messages()
    expect_equal([d.text for d in shown], ["CreateProcess() failed: 2"] * 2, "not found, twice")
    expect_equal(ctx.log_lines("kpsewhich-bat.log"), [], "the batch never ran")
    expect_equal(len(messages), 4, "both runs reported")


@scenario(locale=KOREAN)
def host_with_a_hangul_copyright_is_found(ctx):
    # Code page 949 gives each Hangul syllable two bytes: the title Pelvane
    # builds must hold the whole copyright, not as many bytes as characters.
    host_folder(ctx, "hangul")
    tex = write(ctx.work / "a.tex", "x")
    title = versioninfo.host_title(versioninfo.read(ctx.host_exe("hangul")))
    expect(title.endswith("(c)2009-2011 \ubca0\uc2a4\ucf54 \uc18c\ud504\ud2b8"), f"title {title!r}")
    with ctx.host("hangul") as host, ctx.dialogs("ok") as answerer:
        expect_equal(host.title, title, "the host's own title")
        result = ctx.run(ctx.pelvane, [ctx.win(tex)])
        messages = host.messages()
    expect_equal(result.code, 0, "exit code")
    expect_equal(messages, [report(LOG, "Set main project file : " + ctx.win(tex)),
                            report(FILE, ctx.win(tex))], "reports reach the host")
    expect_equal(answerer.dialogs(), [], "no dialog")


# variant, whether the title can be formed from its resource
VARIANTS = [("full", True), ("noresource", False), ("notranslation", False),
            ("twotranslations", True), ("missingkey", True), ("emptyvalue", True)]


@scenario
def host_found_exactly_when_its_title_can_be_formed(ctx):
    write(ctx.work / "a.tex", "x")
    for variant, found in VARIANTS:
        host_folder(ctx, variant)
        title = None
        if variant == "missingkey":
            # Without FileDescription the values move up: line 4 is the
            # InternalName and line 6 the end-of-block mark.
            title = "Tovarin for Marsilia ver Tovarin (c)<EOL>"
        with ctx.host(variant, title=title) as host, ctx.dialogs("ok"):
            before = len(host.messages())  # the log folder is shared by the variants
            ctx.run(ctx.pelvane, ["a.tex"])
            got = host.messages()[before:]
        expect_equal(len(got), 2 if found else 0, f"reports to the {variant} host")


@scenario(locale=KOREAN)
def hangul_path_reaches_the_host_in_code_page_949(ctx):
    host_folder(ctx)
    tex = write(ctx.work / "\ud55c\uae00" / "\ub17c\ubb38.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok"):
        result = ctx.run(ctx.pelvane, [ctx.win(tex)])
        messages = host.messages()
    expect_equal(result.code, 0, "exit code")
    path = ctx.win(tex)
    expect_equal(messages, [report(LOG, "Set main project file : " + path, "cp949"),
                            report(FILE, path, "cp949")], "reports in code page 949")


@scenario
def any_kpsewhich_output_leaves_the_run_whole(ctx):
    # The fontconfig answer is only cached, never shown: what matters is that
    # a NUL, a large output or none at all cannot stop or break the run.
    host_folder(ctx)
    tex = write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for mode in ("normal", "nul", "large", "nothing"):
            before = len(host.messages())
            result = ctx.run(ctx.pelvane, ["a.tex"], env={"STANDIN_KPSE_MODE": mode})
            expect_equal(result.code, 0, f"{mode}: exit code")
            expect_equal(host.messages()[before:],
                         [report(LOG, "Set main project file : " + ctx.win(tex)),
                          report(FILE, ctx.win(tex))], f"{mode}: reports")
        expect_equal(answerer.dialogs(), [], "no dialog")
    expect_equal(len(logs.kpsewhich_calls(ctx.log_dir)), 8, "two runs each time")


@scenario
def both_kpsewhich_lookups_run_at_once(ctx):
    # Each stand-in answers only once the other lookup has started too (an
    # event each sets at its start; alone after the run's 10 s bound):
    # started one after the other, the first would wait alone. What the
    # host gets is the same.
    host_folder(ctx)
    tex = write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"], env={"STANDIN_KPSE_MODE": "together"})
        expect_equal(result.code, 0, "exit code")
        expect_equal(host.messages(), [report(LOG, "Set main project file : " + ctx.win(tex)),
                                       report(FILE, ctx.win(tex))], "reports")
        expect_equal(answerer.dialogs(), [], "no dialog")
    # Started together, the two stand-ins write their lines in either order.
    expect_equal(sorted(c.split("=")[-1] for c in logs.kpsewhich_calls(ctx.log_dir)),
                 ["FONTCONFIG_FILE", "FONTCONFIG_PATH"], "each lookup once")
    expect_equal(sorted(ctx.log_lines("kpsewhich-together.log")),
                 ["FONTCONFIG_FILE answered with the other running",
                  "FONTCONFIG_PATH answered with the other running"], "side by side")
