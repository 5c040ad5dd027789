"""The viewer and tool actions of TTeX, end to end: the action driver runs
DoAction(code) on the real Windows layer against the stand-in host, and
the recorders show what was started, where, and how."""

import re
import shutil

from harness import expect, expect_equal, logs, scenario
from harness.context import TAG
from harness.processes import kill_and_wait, tagged
from pelvane_support import (ACROBAT_VERSION_KEY, FILE, LOG, PDF_ASSOCIATION_KEY,
                             end_tool_consoles, host_folder, texts, viewer_ini, write)

MISSING = " \ud30c\uc77c\uc774 \uc5c6\uc2b5\ub2c8\ub2e4."  # " 파일이 없습니다."
NOT_YET = "\uc544\uc9c1 \uae30\ub2a5\uc774 \uc5c6\uc2b5\ub2c8\ub2e4."  # "아직 기능이 없습니다."
STAMP = re.compile(r"^\d\d:\d\d > ")
DEFAULT_INI = "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
DVIOUT_KEY = r"HKCU\Software\SHIMA\DVIOUT\para0"


# Helpers ------------------------------------------------------------------

def project(ctx, folder="proj", name="thesis.tex", *outputs):
    """The main file, with empty output files (".pdf", ".ps", ...) beside it."""
    main = write(ctx.work / folder / name, "\\documentclass{article}\n")
    for extension in outputs:
        write(main.with_suffix(extension), "%output\n")
    return main


def act(ctx, main, code, *options, env=None, timeout=60):
    result = ctx.run(ctx.standin("action_driver"), [ctx.win(main), str(code), *options],
                     env=env, timeout=timeout)
    expect_equal(result.code, 0, f"action {code} exit code")
    return result


def quoted(path):
    """The form Pelvane gives a path: in double quotes when it holds a blank."""
    return f'"{path}"' if " " in path else path


def launch_lines(messages):
    """The launcher's log lines, the "hh:nn > " stamp checked and cut off."""
    return [text[len("hh:nn > "):] for kind, text in messages if kind == LOG and STAMP.match(text)]


def after_binding(ctx, main, messages):
    """The reports after the two of binding `main`, which are checked."""
    expect_equal(messages[:2], [(LOG, "Set main project file : " + ctx.win(main)),
                                (FILE, ctx.win(main))], "binding reports")
    return messages[2:]


def shown(dialogs):
    return [(d.text, [b.replace("&", "") for b in d.buttons]) for d in dialogs]


def recorder_copy(ctx, relative, standin="viewer"):
    """A copy of a recorder stand-in; it logs to <its own name, lower>.log."""
    path = ctx.work / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(ctx.standin(standin), path)
    return path


def associate(ctx, extension, program):
    """Makes the shell open files of `extension` with `program`."""
    progid = "PelvaneTest" + extension
    ctx.reg_add("HKCR\\" + extension, None, progid)
    ctx.reg_add(f"HKCR\\{progid}\\shell\\open\\command", None, f'"{ctx.win(program)}" "%1"')


def settings(bin_dir, ini):
    """Rewrites the scenario's Tovarin.ini; every action reads it afresh."""
    (bin_dir / "Tovarin.ini").write_bytes(ini.encode("cp1252"))


def same_folder(windows_path, path_object, ctx):
    return windows_path.rstrip("\\").lower() == ctx.win(path_object).lower()


# Opening the .tex and the .ps through the shell ------------------------------

@scenario
def open_tex_and_view_ps_use_the_shell_in_the_project_folder(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    opener = recorder_copy(ctx, "apps/opener.exe")
    associate(ctx, ".tex", opener)
    associate(ctx, ".ps", opener)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for folder in ("proj", "my proj"):
            main = project(ctx, folder, "thesis.tex", ".ps")
            for code, target in ((0, main), (4, main.with_suffix(".ps"))):
                before = len(logs.launches(ctx.log_dir, "opener"))
                first = len(host.messages())
                act(ctx, main, code)
                what = f"code {code} in {folder!r}"
                launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "opener")[before:],
                                      what=what)[0]
                expect(launch.cmd.endswith(f'"{ctx.win(target)}"'), f"{what}: {launch.cmd!r}")
                expect_equal(launch.show, 1, f"{what}: shown")
                expect(same_folder(launch.cwd, main.parent, ctx), f"{what}: cwd {launch.cwd}")
                rest = after_binding(ctx, main, texts(host.messages()[first:]))
                expect_equal(launch_lines(rest), [quoted(ctx.win(target)) + " "], f"{what}: log")
        # Without the .ps: a warning instead of a start.
        main.with_suffix(".ps").unlink()
        before = len(logs.launches(ctx.log_dir, "opener"))
        first = len(host.messages())
        act(ctx, main, 4)
        warned = answerer.wait_dialogs(1)
        messages = texts(host.messages()[first:])
    expect_equal(shown(warned), [(ctx.win(main.with_suffix(".ps")) + MISSING, ["OK"])],
                 "missing .ps warning")
    expect_equal(logs.launches(ctx.log_dir, "opener")[before:], [], "nothing started")
    expect_equal(after_binding(ctx, main, messages), [], "no log line")


# Viewing the PDF in the configured viewer ------------------------------------

# viewer (relative to the scenario's folder), project folder, -NoRegister expected
VIEWER_CASES = [
    ("Foxit Reader/FoxitReaderX.exe", "proj", True),
    ("tools/MyPdfPlus.exe", "my thesis", True),
    ("tools/foxit-lite.exe", "proj", True),
    ("tools/pdfplusview.exe", "proj", True),
    ("tools/viewer.exe", "my thesis", False),
]


@scenario
def view_pdf_starts_the_configured_viewer_with_the_pdf(ctx):
    bin_dir = host_folder(ctx, ini=DEFAULT_INI)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for relative, folder, no_register in VIEWER_CASES:
            viewer = recorder_copy(ctx, relative)
            settings(bin_dir, viewer_ini(ctx.win(viewer)))
            main = project(ctx, folder, "thesis.tex", ".pdf")
            first = len(host.messages())
            act(ctx, main, 2)
            name = viewer.stem.lower()
            launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, name), what=relative)[0]
            pdf = quoted(ctx.win(main.with_suffix(".pdf")))
            parameters = (" -NoRegister " if no_register else "") + pdf
            expect(launch.cmd.endswith(parameters) and ctx.win(viewer) in launch.cmd,
                   f"{relative}: command line {launch.cmd!r}")
            expect_equal(launch.show, 1, f"{relative}: shown")
            expect(same_folder(launch.cwd, main.parent, ctx), f"{relative}: cwd {launch.cwd}")
            rest = after_binding(ctx, main, texts(host.messages()[first:]))
            expect_equal(launch_lines(rest), [quoted(ctx.win(viewer)) + " " + parameters],
                         f"{relative}: log")
        # The PDF gone: the warning, no start, no log.
        main.with_suffix(".pdf").unlink()
        first = len(host.messages())
        act(ctx, main, 2)
        warned = answerer.wait_dialogs(1)
        rest = after_binding(ctx, main, texts(host.messages()[first:]))
    expect_equal(shown(warned), [(ctx.win(main.with_suffix(".pdf")) + MISSING, ["OK"])],
                 "missing PDF warning")
    expect_equal(len(logs.launches(ctx.log_dir, "viewer")), 1, "no second start")
    expect_equal(rest, [], "no log line")


APP_PATHS = r"Software\Microsoft\Windows\CurrentVersion\App Paths\RegViewer.exe"


@scenario
def view_pdf_finds_a_bare_viewer_name_under_app_paths(ctx):
    # A viewer configured by its bare name and on no search path is known to
    # the shell by its App Paths registration: the user's ahead of the machine's.
    host_folder(ctx, ini=viewer_ini("RegViewer.exe"))
    main = project(ctx, "proj", "thesis.tex", ".pdf")
    recorder_copy(ctx, "proj/RegViewer.exe")  # the project's own: never started
    machine = recorder_copy(ctx, "apps/machine/RegViewer.exe")
    user = recorder_copy(ctx, "apps/my viewer/RegViewer.exe")
    ctx.env["PELVANE_APPS"] = ctx.win(ctx.work / "apps")
    pdf = quoted(ctx.win(main.with_suffix(".pdf")))
    # what, registrations added (root, path, type), the program then started
    cases = [
        ("not registered", [], None),
        ("the machine's, with a variable",
         [("HKLM", "%PELVANE_APPS%\\machine\\RegViewer.exe", "REG_EXPAND_SZ")], machine),
        ("the user's first", [("HKCU", f'"{ctx.win(user)}"', "REG_SZ")], user),
    ]
    for root in ("HKCU", "HKLM"):
        ctx.reg_delete(root + "\\" + APP_PATHS)
    started = []
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for what, registrations, expected in cases:
            for root, path, kind in registrations:
                ctx.reg_add(root + "\\" + APP_PATHS, None, path, kind)
            first = len(host.messages())
            act(ctx, main, 2)
            if expected is not None:
                started.append(expected)
                ctx.wait_for(lambda: len(logs.launches(ctx.log_dir, "regviewer")) >= len(started),
                             what=what)
            rest = after_binding(ctx, main, texts(host.messages()[first:]))
            if expected is None:
                line = "userDefinedPDFViewer not started: RegViewer.exe was not found on the search path"
                expect_equal(rest, [(LOG, line)], f"{what}: log")
                expect_equal([d.text for d in answerer.wait_dialogs(1)], [line], f"{what}: warning")
            else:
                expect_equal(launch_lines(rest), ["RegViewer.exe " + pdf], f"{what}: log")
    launches = logs.launches(ctx.log_dir, "regviewer")
    expect_equal(len(launches), len(started), f"one start per registered case: {launches}")
    for launch, expected in zip(launches, started):
        expect(launch.cmd.endswith(" " + pdf), f"the PDF: {launch.cmd!r}")
        program = launch.cmd[:-len(pdf)].strip().strip('"')
        expect_equal(program.lower(), ctx.win(expected).lower(), f"program of {launch.cmd!r}")
        expect(same_folder(launch.cwd, main.parent, ctx), f"cwd {launch.cwd}")
    expect_equal(len(answerer.dialogs()), 1, "no other dialog")


CMD_SETTING = "NoDefaultCurrentDirectoryInExePath"


@scenario
def only_cmd_is_kept_from_the_project_folder(ctx):
    # The setting that keeps cmd's own lookup out of the current folder is
    # given to cmd (and the batch files it runs, and what those start), and
    # to nothing else Pelvane starts: a viewer passes it on to whatever it
    # starts later.
    viewer = recorder_copy(ctx, "tools/viewer.exe")
    host_folder(ctx, ini=viewer_ini(ctx.win(viewer)))
    ctx.env["STANDIN_ENV_PROBE"] = CMD_SETTING
    texbin = ctx.work / "texbin"
    write(texbin / "dviout.bat",
          f'@echo off\r\n>>"%PELVANE_TEST_LOG_DIR%\\dviout-bat.log" echo [%{CMD_SETTING}%]\r\n')
    ctx.env["WINEPATH"] = ctx.win(texbin) + ";" + ctx.win(ctx.standins_dir)
    main = project(ctx, "proj", "thesis.tex", ".pdf", ".dvi")
    write(main.parent / "a.jpg", "img")
    write(main.parent / "figures" / "f.png", "img")
    unset, given = f"{CMD_SETTING} unset", f"{CMD_SETTING}=1"
    with ctx.host():
        with ctx.dialogs("ok"):
            act(ctx, main, 2)  # the viewer through the shell
            ctx.wait_for(lambda: ctx.log_lines("viewer-env.log"), what="the viewer")
            act(ctx, main, 2, "--wait-for-tools")  # the viewer by CreateProcess
            act(ctx, main, 1)  # dviout.bat through the shell: cmd
            ctx.wait_for(lambda: ctx.log_lines("dviout-bat.log"), what="dviout.bat")
        main.with_suffix(".pdf").unlink()  # a.jpg and figures/f.png the only images
        with ctx.dialogs("no"):
            act(ctx, main, 5)  # extractbb by CreateProcess, awaited
        with ctx.dialogs("yes"):
            act(ctx, main, 5)  # extractbb started by cmd's loop
            ctx.wait_for(lambda: len(ctx.log_lines("extractbb-env.log")) >= 3, what="the loop")
    expect_equal(ctx.log_lines("viewer-env.log"), [unset, unset], "the viewer, both ways")
    expect_equal(ctx.log_lines("dviout-bat.log"), ["[1]\r"], "the batch file")
    expect_equal(ctx.log_lines("extractbb-env.log"), [unset, given, given],
                 "extractbb from Pelvane, then from cmd")


@scenario
def wait_for_tools_awaits_the_viewer_before_logging(ctx):
    # A FoxitReader stand-in stays open until ended: the action must still
    # be waiting for it, with nothing logged, when it is up.
    viewer = recorder_copy(ctx, "Foxit Reader/FoxitReader.exe", "FoxitReader")
    host_folder(ctx, ini=viewer_ini(ctx.win(viewer)))
    main = project(ctx, "my thesis", "thesis.tex", ".pdf")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        driver = ctx.start(ctx.standin("action_driver"), [ctx.win(main), "2", "--wait-for-tools"],
                           ready="foxitreader")
        expect(driver.running(), "the action waits for the viewer")
        expect_equal(launch_lines(texts(host.messages())), [], "no log line while it runs")
        # Closing the PDF ends every Foxit process; then the wait is over.
        act(ctx, main, 3)
        expect_equal(driver.wait(30), 0, "exit code once the viewer ended")
        messages = texts(host.messages())
    launch = logs.launches(ctx.log_dir, "foxitreader")[0]
    pdf = quoted(ctx.win(main.with_suffix(".pdf")))
    expect_equal(launch.show, 1, "shown through STARTUPINFO")
    expect(launch.cmd.endswith(" -NoRegister " + pdf), f"command line {launch.cmd!r}")
    expect(same_folder(launch.cwd, main.parent, ctx), f"cwd {launch.cwd}")
    expect_equal(launch_lines(messages), [quoted(ctx.win(viewer)) + "  -NoRegister " + pdf],
                 "the log line, once the viewer ended")
    expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def wait_for_tools_reports_documents_not_started(ctx):
    # Awaited starts go through CreateProcess, which opens no document and
    # runs any program file whatever its name: the .tex and the .ps, opened
    # by the shell otherwise, are not started, and the user is told so.
    host_folder(ctx, ini=DEFAULT_INI)
    opener = recorder_copy(ctx, "apps/opener.exe")
    associate(ctx, ".tex", opener)
    associate(ctx, ".ps", opener)
    main = project(ctx, "proj", "thesis.tex", ".ps")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for code in (0, 4):
            act(ctx, main, code, "--wait-for-tools")
        warned = answerer.wait_dialogs(2)
        messages = texts(host.messages())
    lines = [f"{what} not started: {ctx.win(file)} is a document, which only the shell opens, "
             "unawaited" for what, file in (("OpenTeX", main), ("ViewPS", main.with_suffix(".ps")))]
    expect_equal(logs.launches(ctx.log_dir, "opener"), [], "no document started")
    expect_equal([m for m in messages if m[0] == LOG and "not started" in m[1]],
                 [(LOG, line) for line in lines], "the reasons")
    expect_equal(launch_lines(messages), [], "no start reported")
    expect_equal([d.text for d in warned], lines, "the same words to the user")


# DVI ---------------------------------------------------------------------

# InstalledSystem (None: not set, which means TeX Live), whether dviout.bat on
# the search path runs (with one DVIOUT instance set) or dviout is started
DVI_CASES = [(None, "batch"), ("FERNLOCK", "dviout")]


@scenario
def view_dvi_runs_the_batch_on_tex_live_and_dviout_on_fernlock(ctx):
    bin_dir = host_folder(ctx, ini=DEFAULT_INI)
    tools = ctx.work / "texbin"
    write(tools / "dviout.bat",
          '@echo off\r\n>>"%PELVANE_TEST_LOG_DIR%\\dviout-bat.log" echo %*^|%CD%\r\n')
    # Only for the batch: the shell would take dviout.bat for dviout too.
    path = {"WINEPATH": ctx.win(tools) + ";" + ctx.win(ctx.standins_dir)}
    main = project(ctx, "my thesis", "thesis.tex", ".dvi")
    name = quoted(ctx.win(main.with_suffix("")))
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for system, runs in DVI_CASES:
            what = system or "TeX Live by default"
            ctx.reg_delete(DVIOUT_KEY)
            settings(bin_dir, DEFAULT_INI + (f"InstalledSystem={system}\r\n" if system else ""))
            first = len(host.messages())
            batch_runs = len(ctx.log_lines("dviout-bat.log"))
            viewer_runs = len(logs.launches(ctx.log_dir, "dviout"))
            act(ctx, main, 1, env=path if runs == "batch" else None)
            if runs == "batch":
                ran = ctx.wait_for(lambda: ctx.log_lines("dviout-bat.log")[batch_runs:],
                                   what=f"{what}: dviout.bat")
                messages = after_binding(ctx, main, texts(host.messages()[first:]))
                expect_equal(ran, [f"{name}|{ctx.win(main.parent)}\r"],
                             f"{what}: the batch's arguments and folder")
                expect_equal(ctx.reg_query(DVIOUT_KEY, "multi"), ("REG_DWORD", 1),
                             f"{what}: one DVIOUT instance")
                expect_equal(launch_lines(messages), ["dviout.bat " + name], f"{what}: log")
                expect_equal(logs.launches(ctx.log_dir, "dviout")[viewer_runs:], [],
                             f"{what}: not the FERNLOCK viewer")
            else:
                launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "dviout")[viewer_runs:],
                                      what=f"{what}: dviout")[0]
                messages = after_binding(ctx, main, texts(host.messages()[first:]))
                expect(launch.cmd.endswith(" -1 " + name), f"{what}: command line {launch.cmd!r}")
                expect_equal(launch.show, 1, f"{what}: shown")
                expect(same_folder(launch.cwd, main.parent, ctx), f"{what}: cwd {launch.cwd}")
                expect_equal(launch_lines(messages), ["dviout -1 " + name], f"{what}: log")
                expect_equal(ctx.reg_query(DVIOUT_KEY, "multi"), None, f"{what}: no registry write")
                expect_equal(ctx.log_lines("dviout-bat.log")[batch_runs:], [],
                             f"{what}: not the batch")
    expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def view_dvi_without_dvi_warns_and_starts_nothing(ctx):
    bin_dir = host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "proj", "thesis.tex")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for system in ("TeXLive", "fernlock"):
            settings(bin_dir, DEFAULT_INI + f"InstalledSystem={system}\r\n")
            before = len(answerer.dialogs())
            first = len(host.messages())
            act(ctx, main, 1)
            warned = answerer.wait_dialogs(before + 1)[before:]
            messages = after_binding(ctx, main, texts(host.messages()[first:]))
            expect_equal(shown(warned), [(ctx.win(main.with_suffix(".dvi")) + MISSING, ["OK"])],
                         f"{system}: warning")
            expect_equal(messages, [], f"{system}: no log")
    expect_equal(logs.launches(ctx.log_dir, "dviout"), [], "nothing started")
    expect_equal(ctx.log_lines("dviout-bat.log"), [], "nothing started")


# Adobe by DDE --------------------------------------------------------------

def adobe_macro(pdf_path, close=False):
    return f"[DocOpen({pdf_path})][{'DocClose' if close else 'FileOpen'}({pdf_path})]"


# AcrobatVersion in the registry (None: absent), the DDE service it names
ACROBAT_VERSIONS = [("10.0", "AcroviewR10"), ("11.0", "Acroview"), ("9.3", "AcroviewR9"),
                    (None, "AcroviewR0")]


@scenario
def view_pdf_without_viewer_opens_it_in_adobe_by_dde(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "proj", "thesis.tex", ".pdf")
    pdf = ctx.win(main.with_suffix(".pdf"))
    # Every service is served: only the one the version names may be asked.
    for service in sorted({s for _, s in ACROBAT_VERSIONS}):
        ctx.start(ctx.standin("acrobat"), ["--service", service], ready="acrobat")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for version, service in ACROBAT_VERSIONS:
            if version is None:
                ctx.reg_delete(ACROBAT_VERSION_KEY)
            else:
                ctx.reg_add(ACROBAT_VERSION_KEY, None, version)
            first = len(host.messages())
            before = len(logs.dde_events(ctx.log_dir, "acrobat"))
            act(ctx, main, 2)
            ctx.wait_for(lambda: any(e.startswith("exec ") for e in
                                     logs.dde_events(ctx.log_dir, "acrobat")[before:]),
                         what=f"the macro for version {version}")
            events = logs.dde_events(ctx.log_dir, "acrobat")[before:]
            rest = after_binding(ctx, main, texts(host.messages()[first:]))
            # DDE names are atoms, matched without regard to case: the case
            # the server reads back is that of whichever program first made
            # the atom ("control" of another conversation, say).
            asked = [e.lower() if e.startswith("initiate") else e
                     for e in events if e.startswith(("initiate", "exec"))]
            expect_equal(asked,
                         [f"initiate service={service} topic=Control accepted".lower(),
                          "exec " + adobe_macro(pdf)], f"version {version}: {service} asked")
            expect_equal(rest, [(LOG, "DDEcall acroview, control " + adobe_macro(pdf))],
                         f"version {version}: log")
    expect_equal(answerer.dialogs(), [], "no dialog")


# folder of the project, whether the macro puts the path in quotes
MACRO_PATH_CASES = [
    ("plain", False),
    ("my docs", True),
    ("fig(1)", True),
    ("a,b", True),
    ("[draft]", True),
    ("a;b", False),  # a semicolon means nothing to the macro syntax
]


@scenario
def adobe_macro_quotes_paths_that_would_break_it(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    ctx.reg_delete(ACROBAT_VERSION_KEY)  # the service is then AcroviewR0
    ctx.start(ctx.standin("acrobat"), ["--service", "AcroviewR0"], ready="acrobat")
    failures = []
    with ctx.host() as host, ctx.dialogs("ok"):
        for folder, in_quotes in MACRO_PATH_CASES:
            main = project(ctx, folder, "thesis.tex", ".pdf")
            pdf = ctx.win(main.with_suffix(".pdf"))
            before = len(logs.dde_executes(ctx.log_dir, "acrobat"))
            act(ctx, main, 2)
            got = ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir, "acrobat")[before:],
                               what=folder)
            expected = adobe_macro('"<pdf>"' if in_quotes else "<pdf>")
            got = [macro.replace(pdf, "<pdf>") for macro in got]
            if got != [expected]:
                failures.append(f"{folder!r}: expected {expected}, got {got}")
    expect_equal(failures, [], "macros")


# the started Adobe's DDE mode, whether it takes the macro
ADOBE_START_CASES = [("normal", True), ("refuse", False)]


@scenario
def adobe_not_running_is_started_once_from_the_pdf_association(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    ctx.reg_add(ACROBAT_VERSION_KEY, None, "10.0")  # the stand-in's own service
    reader = recorder_copy(ctx, "Adobe Reader/AcroRd32.exe", "acrobat")
    associate(ctx, ".pdf", reader)
    main = project(ctx, "proj", "thesis.tex", ".pdf")
    pdf = ctx.win(main.with_suffix(".pdf"))
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for mode, answers in ADOBE_START_CASES:
            first = len(host.messages())
            before = len(logs.dde_events(ctx.log_dir, "acrobat"))
            act(ctx, main, 2, env={"STANDIN_DDE_MODE": mode})
            if answers:
                ctx.wait_for(lambda: [e for e in logs.dde_events(ctx.log_dir, "acrobat")[before:]
                                      if e.startswith("exec ")], what=f"{mode}: the macro")
            events = logs.dde_events(ctx.log_dir, "acrobat")[before:]
            messages = after_binding(ctx, main, texts(host.messages()[first:]))
            starts = [e for e in events if e.startswith("start ")]
            expect_equal(len(starts), 1, f"{mode}: started once: {events}")
            expect(ctx.win(reader) in starts[0], f"{mode}: the associated program: {starts[0]}")
            expect_equal([e[len("exec "):] for e in events if e.startswith("exec ")],
                         [adobe_macro(pdf)] if answers else [], f"{mode}: macro")
            expect_equal(messages, [(LOG, "DDEcall acroview, control " + adobe_macro(pdf))
                                    if answers else (LOG, "DDEcall Cannot connect to Adobe")],
                         f"{mode}: log")
            kill_and_wait(tagged(TAG, str(ctx.folder), "acrord32.exe"))
    expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def adobe_without_server_or_association_or_pdf(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    ctx.reg_delete(ACROBAT_VERSION_KEY)  # the service is then AcroviewR0
    ctx.reg_delete(PDF_ASSOCIATION_KEY)
    main = project(ctx, "proj", "thesis.tex", ".pdf")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        # No server and nothing associated with .pdf: nothing to start.
        act(ctx, main, 2)
        messages = after_binding(ctx, main, texts(host.messages()))
        expect_equal(messages, [(LOG, "DDEcall Cannot connect to Adobe")], "no server: log")
        # No PDF: not even the attempt, though a server would answer.
        ctx.start(ctx.standin("acrobat"), ["--service", "AcroviewR0"], ready="acrobat")
        main.with_suffix(".pdf").unlink()
        first = len(host.messages())
        act(ctx, main, 2)
        rest = after_binding(ctx, main, texts(host.messages()[first:]))
    expect_equal(rest, [], "no PDF: no report")
    expect_equal([e for e in logs.dde_events(ctx.log_dir, "acrobat")
                  if not e.startswith(("start ", "registered"))], [], "no PDF: no DDE at all")
    expect_equal(answerer.dialogs(), [], "no dialog")


# Codes without a tool --------------------------------------------------------

@scenario
def unavailable_and_unknown_codes_start_nothing(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "proj", "thesis.tex", ".pdf", ".ps", ".dvi")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        act(ctx, main, 6)
        warned = answerer.wait_dialogs(1)
        for code in (8, 9, 255):
            act(ctx, main, code)
        messages = texts(host.messages())
    expect_equal([(d.caption,) + s for d, s in zip(warned, shown(warned))],
                 [("Warning", NOT_YET, ["OK"])], "code 6 warning")
    expect_equal(len(answerer.dialogs()), 1, "no other dialog")
    for run in range(4):
        after_binding(ctx, main, messages[2 * run:2 * run + 2])
    expect_equal(len(messages), 8, "binding reports only")
    started = sorted(p.name for p in ctx.log_dir.glob("*.log")
                     if p.name not in ("host.log", "dialogs.log", "kpsewhich.log"))
    expect_equal(started, [], "no program started")


# MakeIndex -----------------------------------------------------------------

MAKEINDEX_BAT = ('@echo off\r\n'
                 '>>"%PELVANE_TEST_LOG_DIR%\\makeindex.log" echo %1^|%CD%\r\n'
                 'type nul > "%~1.ind"\r\n')

PLAIN_LINE = "{batch} {argument} & dir {index} & pause"
# base name of the main file, how cmd gets it for the batch and for dir, the
# folder of the batch (VESKO_BIN), the line cmd runs
MAKEINDEX_CASES = [
    ("thesis", "thesis", "thesis.ind", "bin", PLAIN_LINE),
    ("my thesis", '"my thesis"', '"my thesis.ind"', "bin", PLAIN_LINE),
    ("a&calc", '"a&calc"', '"a&calc.ind"', "bin", PLAIN_LINE),
    ("x&mkdir pwned", '"x&mkdir pwned"', '"x&mkdir pwned.ind"', "bin", PLAIN_LINE),
    ("(x)^y", '"(x)^y"', '"(x)^y.ind"', "bin", PLAIN_LINE),
    # A blank in the batch's folder: the batch stays whole for cmd.
    ("thesis", "thesis", "thesis.ind", "Marsilia bin", '""{batch}" {argument} & dir {index} & pause"'),
]


@scenario
def make_index_runs_the_batch_in_an_awaited_console_without_injection(ctx):
    bin_dir = host_folder(ctx, ini=DEFAULT_INI)
    write(bin_dir / "vavoruderize.bat", MAKEINDEX_BAT)
    spaced = ctx.work / "Marsilia bin"
    shutil.copytree(bin_dir, spaced)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for index, (base, argument, index_file, folder, line) in enumerate(MAKEINDEX_CASES):
            batch = ctx.win(ctx.work / folder / "vavoruderize.bat")
            main = project(ctx, f"case{index}", base + ".tex")
            first = len(host.messages())
            driver = ctx.start(ctx.standin("action_driver"), [ctx.win(main), "7"],
                               env={"VESKO_BIN": ctx.win(ctx.work / folder)})
            ran = ctx.wait_for(lambda: ctx.log_lines("makeindex.log")[index:], what=base)
            expect_equal(ran, [f"{argument}|{ctx.win(main.parent)}\r"],
                         f"{base}: the batch's argument and folder")
            expect(driver.running(), f"{base}: the action waits for the console")
            expect_equal(launch_lines(texts(host.messages()[first:])), [],
                         f"{base}: no log line while the console is open")
            ctx.wait_for(lambda: end_tool_consoles(ctx), what=f"{base}: the tool's console")
            expect_equal(driver.wait(30), 0, f"{base}: exit code")
            rest = after_binding(ctx, main, texts(host.messages()[first:]))
            expect_equal(launch_lines(rest),
                         [line.format(batch=batch, argument=argument, index=index_file)],
                         f"{base} ({folder}): log line after the end")
            expect(main.with_suffix(".ind").exists(), f"{base}: the index was made")
    # A split line would have made a folder "pwned" (or "pwned.ind").
    made = sorted(p.relative_to(ctx.work).as_posix() for p in ctx.work.rglob("*pwned*"))
    case = MAKEINDEX_CASES.index(next(c for c in MAKEINDEX_CASES if "pwned" in c[0]))
    expect_equal(made, [f"case{case}/x&mkdir pwned.ind", f"case{case}/x&mkdir pwned.tex"],
                 "no command hidden in a file name ran")
    expect_equal(answerer.dialogs(), [], "no dialog")


# cmd puts a variable's value in place of %name% even inside quotes: these
# names would reach the batch changed, and the last one, with a value that
# holds a quote, would end the quoting and run mkdir.
PERCENT_NAMES = ["50%", "a%WINDIR%b", "y%PELVANE_TEST_QUOTE%&mkdir pwned2"]
PERCENT_WARNING = ('The index was not made: cmd would read the % in the name "{}" as part of a '
                   'variable. Rename the file so that its name holds no %.')


@scenario
def make_index_does_not_pass_names_cmd_would_expand(ctx):
    bin_dir = host_folder(ctx, ini=DEFAULT_INI)
    write(bin_dir / "vavoruderize.bat", MAKEINDEX_BAT)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for index, base in enumerate(PERCENT_NAMES):
            main = project(ctx, f"case{index}", base + ".tex")
            first = len(host.messages())
            act(ctx, main, 7, env={"VESKO_BIN": ctx.win(bin_dir), "PELVANE_TEST_QUOTE": '"'})
            warned = answerer.wait_dialogs(index + 1)[index:]
            expect_equal(shown(warned), [(PERCENT_WARNING.format(base), ["OK"])], f"{base}: warning")
            rest = after_binding(ctx, main, texts(host.messages()[first:]))
            expect_equal(launch_lines(rest), [], f"{base}: no launch line")
    expect_equal(ctx.log_lines("makeindex.log"), [], "the batch never ran")
    made = sorted(p.relative_to(ctx.work).as_posix() for p in ctx.work.rglob("*pwned*"))
    expect_equal(made, [f"case2/{PERCENT_NAMES[2]}.tex"], "no command hidden in a file name ran")
