"""What reaches cmd and the shell, and what is reported as started. Every
name on a cmd command line (dviout.bat's, a batch viewer's) is quoted for
cmd, and one holding % or ! is refused with a warning; the shell opens no
main file whose type runs as a program; the Adobe program of the PDF's
association goes by the start rule; programs named bare come from
Pelvane.exe's own folder first; a start that did not happen is never
reported as one; a batch or shortcut viewer configured by its full path
starts. Marker programs on PATH and in the projects must never run."""

import re
import shutil

from harness import expect, expect_equal, logs, scenario
from pelvane_support import FILE, LOG, host_folder, texts, viewer_ini, write

DEFAULT_INI = "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
STAMP = re.compile(r"^\d\d:\d\d > ")
IN_CMD = " is cmd or a batch file, and cmd would read & | < > ^ in the file names as commands"
VARIABLE_WARNING = ('{}: cmd would read the {} in the name "{}" as part of a variable. Rename the '
                    'file so that its name holds no {}.')
# Folders whose names cmd reads as syntax or splits at, each with the marker
# where an unquoted & would make cmd run it.
CMD_FOLDERS = ["q&marker&q", "a,b;c=d", "e^f", "g(h)i&marker", "j=k l"]
REFUSED_FOLDERS = ["50%OS%", "wow!"]
# A main file that a root comment names: cmd would split it at & , ; =.
ROOT_NAME = "x&marker,--one;two=three"


def recorder_copy(ctx, path, standin="viewer"):
    """A copy of a recorder stand-in; it logs to <its own name, lower>.log."""
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(ctx.standin(standin), path)
    return path


def markers(ctx, *folders):
    """The marker program in each folder (and on PATH): it must never run."""
    for folder in folders:
        recorder_copy(ctx, folder / "marker.exe")


def for_cmd(path):
    """A name as cmd's line must hold it."""
    return f'"{path}"' if re.search(r'[ \t,;=&|<>^()]', path) else path


def launch_lines(messages):
    return [text[len("hh:nn > "):] for kind, text in messages if kind == LOG and STAMP.match(text)]


def after_binding(ctx, main, messages, what):
    expect_equal(messages[:2], [(LOG, "Set main project file : " + ctx.win(main)),
                                (FILE, ctx.win(main))], f"{what}: binding reports")
    return messages[2:]


def act(ctx, file, code, *options, env=None):
    result = ctx.run(ctx.standin("action_driver"), [ctx.win(file), str(code), *options], env=env)
    expect_equal(result.code, 0, f"action {code} exit code")
    return result


def shown(dialogs):
    return [d.text for d in dialogs]


def cmd_projects(ctx, extension):
    """(edited file, main file) per case: the main file in each folder cmd
    would misread, one named by a root comment, and the refused ones."""
    cases = []
    for folder in CMD_FOLDERS + REFUSED_FOLDERS:
        main = write(ctx.work / folder / "thesis.tex", "\\documentclass{article}\n")
        write(main.with_suffix(extension), "%output\n")
        markers(ctx, main.parent)
        cases.append((main, main))
    main = write(ctx.work / "rooted" / (ROOT_NAME + ".tex"), "\\documentclass{article}\n")
    write(main.with_suffix(extension), "%output\n")
    edited = write(ctx.work / "rooted" / "chap" / "edit.tex",
                   f"% !TEX root = ../{ROOT_NAME}.tex\n")
    markers(ctx, main.parent, edited.parent)
    cases.append((edited, main))
    return cases


def marker_ran(ctx):
    return [p.name for p in ctx.log_dir.glob("marker*.log")]


@scenario
def view_dvi_gives_dviout_bat_names_quoted_for_cmd(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    texbin = ctx.work / "texbin"
    # %1 as the batch got it, quotes and all: an unquoted name would have been
    # split by cmd before the batch ran.
    write(texbin / "dviout.bat", '@echo off\r\n>>"%PELVANE_TEST_LOG_DIR%\\dviout-bat.log" echo %1\r\n')
    markers(ctx, ctx.work / "markbin")
    path = {"WINEPATH": ";".join(ctx.win(p) for p in (texbin, ctx.work / "markbin",
                                                      ctx.standins_dir))}
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for edited, main in cmd_projects(ctx, ".dvi"):
            name = ctx.win(main.with_suffix(""))
            what = repr(main.parent.name + "/" + main.name)
            first = len(host.messages())
            runs = len(ctx.log_lines("dviout-bat.log"))
            asked = len(answerer.dialogs())
            act(ctx, edited, 1, env=path)
            refused = next((mark for mark in "%!" if mark in name), None)
            if refused is None:
                ran = ctx.wait_for(lambda: ctx.log_lines("dviout-bat.log")[runs:], what=what)
                expect_equal(ran, [for_cmd(name) + "\r"], f"{what}: the batch's one argument")
                rest = after_binding(ctx, main, texts(host.messages()[first:]), what)
                expect_equal(launch_lines(rest), ["dviout.bat " + for_cmd(name)], f"{what}: log")
                expect_equal(answerer.dialogs()[asked:], [], f"{what}: no dialog")
            else:
                warned = answerer.wait_dialogs(asked + 1)[asked:]
                expect_equal(shown(warned), [VARIABLE_WARNING.format(
                    "The DVI file was not shown", refused, name, refused)], f"{what}: warning")
                rest = after_binding(ctx, main, texts(host.messages()[first:]), what)
                expect_equal(rest, [(LOG, f"dviout.bat not started: cmd would read the {refused} "
                                          f"in {name} as part of a variable")], f"{what}: log")
                expect_equal(ctx.log_lines("dviout-bat.log")[runs:], [], f"{what}: not run")
    expect_equal(marker_ran(ctx), [], "no marker ran")


@scenario
def a_batch_viewer_by_its_full_path_gets_the_pdf_quoted_for_cmd(ctx):
    # The user's own wrapper, in a folder with a blank: it runs in cmd, and
    # the PDF's name reaches it as one argument whatever the name holds.
    # It also writes down whether cmd got NoDefaultCurrentDirectoryInExePath,
    # which Windows documents to keep cmd's search out of the current folder.
    viewer = write(ctx.work / "my apps" / "view pdf.bat",
                   '@echo off\r\n>>"%PELVANE_TEST_LOG_DIR%\\viewbat.log" echo %1\r\n'
                   '>>"%PELVANE_TEST_LOG_DIR%\\viewbat-env.log" '
                   'echo [%NoDefaultCurrentDirectoryInExePath%]\r\n')
    host_folder(ctx, ini=viewer_ini(ctx.win(viewer)))
    markers(ctx, ctx.work / "markbin")
    ctx.env["WINEPATH"] = ctx.win(ctx.work / "markbin") + ";" + ctx.win(ctx.standins_dir)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for edited, main in cmd_projects(ctx, ".pdf"):
            pdf = ctx.win(main.with_suffix(".pdf"))
            what = repr(main.parent.name + "/" + main.name)
            first = len(host.messages())
            runs = len(ctx.log_lines("viewbat.log"))
            asked = len(answerer.dialogs())
            result = ctx.run(ctx.pelvane, [ctx.win(edited), "3", "1"])
            expect_equal(result.code, 0, f"{what}: exit code")
            refused = next((mark for mark in "%!" if mark in pdf), None)
            if refused is None:
                ran = ctx.wait_for(lambda: ctx.log_lines("viewbat.log")[runs:], what=what)
                expect_equal(ran, [for_cmd(pdf) + "\r"], f"{what}: the batch's one argument")
                rest = after_binding(ctx, main, texts(host.messages()[first:]), what)
                expect_equal(launch_lines(rest), [f'"{ctx.win(viewer)}" {for_cmd(pdf)}'],
                             f"{what}: log")
                expect_equal(answerer.dialogs()[asked:], [], f"{what}: no dialog")
            else:
                warned = answerer.wait_dialogs(asked + 1)[asked:]
                expect_equal(shown(warned), [VARIABLE_WARNING.format(
                    "The PDF was not shown", refused, pdf, refused)], f"{what}: warning")
                rest = after_binding(ctx, main, texts(host.messages()[first:]), what)
                expect_equal(rest, [(LOG, f"userDefinedPDFViewer not started: cmd would read the "
                                          f"{refused} in {pdf} as part of a variable")],
                             f"{what}: log")
                expect_equal(ctx.log_lines("viewbat.log")[runs:], [], f"{what}: not run")
    expect_equal(marker_ran(ctx), [], "no marker ran")
    expect_equal(set(ctx.log_lines("viewbat-env.log")), {"[1]\r"}, "cmd's environment")


@scenario
def a_shortcut_viewer_by_its_full_path_opens_through_the_shell(ctx):
    target = recorder_copy(ctx, ctx.work / "apps" / "lnkviewer.exe")
    shortcut = ctx.work / "my apps" / "PDF viewer.lnk"
    shortcut.parent.mkdir(parents=True, exist_ok=True)
    ctx.tool(ctx.standin("mkshortcut"), [ctx.win(shortcut), ctx.win(target)])
    expect(shortcut.exists(), "the shortcut was made")
    bin_dir = host_folder(ctx, ini=viewer_ini(ctx.win(shortcut)))
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{article}\n")
    pdf = write(main.with_suffix(".pdf"), "%PDF-1.4\n")
    # The project's own shortcut and batch file under the names a setting
    # gives bare: never started.
    ctx.tool(ctx.standin("mkshortcut"), [ctx.win(main.parent / "v.lnk"), ctx.win(target)])
    write(main.parent / "view.bat", f'@echo ran> "{ctx.win(ctx.log_dir / "bat.ran")}"\r\n')
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(main), "3", "1"])
        expect_equal(result.code, 0, "exit code")
        launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "lnkviewer"), what="the target")
        expect(ctx.win(pdf) in launch[0].cmd, f"the shortcut's program got the PDF: {launch[0].cmd!r}")
        rest = after_binding(ctx, main, texts(host.messages()), "the shortcut")
        expect_equal(launch_lines(rest), [f'"{ctx.win(shortcut)}" {ctx.win(pdf)}'], "log")
        expect_equal(answerer.dialogs(), [], "no dialog")
        for bare in ("v.lnk", "view.bat"):
            (bin_dir / "Tovarin.ini").write_bytes(viewer_ini(bare).encode())
            first = len(host.messages())
            ctx.run(ctx.pelvane, [ctx.win(main), "3", "1"])
            rest = after_binding(ctx, main, texts(host.messages()[first:]), bare)
            line = f"userDefinedPDFViewer not started: {bare} was not found on the search path"
            expect_equal(rest, [(LOG, line)], f"{bare}: log")
        warned = answerer.wait_dialogs(2)
    expect_equal(len(warned), 2, "one warning per refused viewer")
    expect_equal(len(logs.launches(ctx.log_dir, "lnkviewer")), 1, "started once")
    expect(not (ctx.log_dir / "bat.ran").exists(), "the project's batch file never ran")


# A root comment naming a file that runs, and what must show that it ran.
PAYLOADS = [("payload.exe", "payload.log"), ("payload.bat", "bat.ran"),
            ("payload.js", "scripthost.log"), ("payload.lnk", "lnktarget.log"),
            ("PAYLOAD.CMD", "cmd.ran")]


@scenario
def open_tex_hands_the_shell_no_file_that_runs(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    folder = ctx.work / "proj"
    recorder_copy(ctx, folder / "payload.exe")
    write(folder / "payload.bat", f'@echo ran> "{ctx.win(ctx.log_dir / "bat.ran")}"\r\n')
    write(folder / "PAYLOAD.CMD", f'@echo ran> "{ctx.win(ctx.log_dir / "cmd.ran")}"\r\n')
    write(folder / "payload.js", "WScript.Echo('x');\r\n")
    script_host = recorder_copy(ctx, ctx.work / "apps" / "scripthost.exe")
    ctx.reg_add(r"HKCR\.js", None, "PelvaneTestScript")
    ctx.reg_add(r"HKCR\PelvaneTestScript\shell\open\command", None,
                f'"{ctx.win(script_host)}" "%1"')
    lnk_target = recorder_copy(ctx, ctx.work / "apps" / "lnktarget.exe")
    ctx.tool(ctx.standin("mkshortcut"), [ctx.win(folder / "payload.lnk"), ctx.win(lnk_target)])
    # The .tex itself still opens in its program.
    opener = recorder_copy(ctx, ctx.work / "apps" / "opener.exe")
    ctx.reg_add(r"HKCR\.tex", None, "PelvaneTest.tex")
    ctx.reg_add(r"HKCR\PelvaneTest.tex\shell\open\command", None, f'"{ctx.win(opener)}" "%1"')
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for payload, _ in PAYLOADS:
            edited = write(folder / "chap" / f"edit-{payload}.tex", f"% !TEX root = ../{payload}\n")
            main = folder / payload
            for options in ((), ("--wait-for-tools",)):
                what = f"{payload} {' '.join(options)}"
                first = len(host.messages())
                asked = len(answerer.dialogs())
                act(ctx, edited, 0, *options)
                line = f"OpenTeX not started: {ctx.win(main)} is of a type that runs as a program"
                rest = after_binding(ctx, main, texts(host.messages()[first:]), what)
                expect_equal(rest, [(LOG, line)], f"{what}: log")
                expect_equal(shown(answerer.wait_dialogs(asked + 1)[asked:]), [line],
                             f"{what}: warning")
        main = write(folder / "thesis.tex", "\\documentclass{article}\n")
        first = len(host.messages())
        act(ctx, main, 0)
        ctx.wait_for(lambda: logs.launches(ctx.log_dir, "opener"), what="the .tex opened")
        rest = after_binding(ctx, main, texts(host.messages()[first:]), "thesis.tex")
        expect_equal(launch_lines(rest), [ctx.win(main) + " "], "the .tex: log")
        # Awaited, a document is not handed to CreateProcess, which would run
        # a program file whatever its name.
        first = len(host.messages())
        asked = len(answerer.dialogs())
        act(ctx, main, 0, "--wait-for-tools")
        line = (f"OpenTeX not started: {ctx.win(main)} is a document, which only the shell opens, "
                "unawaited")
        rest = after_binding(ctx, main, texts(host.messages()[first:]), "thesis.tex awaited")
        expect_equal(rest, [(LOG, line)], "the .tex awaited: log")
        expect_equal(shown(answerer.wait_dialogs(asked + 1)[asked:]), [line], "awaited: warning")
    for _, trace in PAYLOADS:
        expect(not (ctx.log_dir / trace).exists(), f"{trace}: a payload ran")
    expect_equal(len(logs.launches(ctx.log_dir, "opener")), 1, "the .tex opened once")


ACROBAT_VERSION_KEY = r"HKCR\AcroExch.FDFDoc\AcrobatVersion"


@scenario
def adobe_associated_with_a_batch_file_is_not_run(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    ctx.reg_add(ACROBAT_VERSION_KEY, None, "10.0")
    batch = write(ctx.work / "apps" / "acro.bat",
                  f'@echo ran> "{ctx.win(ctx.log_dir / "acro.ran")}"\r\n')
    ctx.reg_add(r"HKCR\.pdf", None, "PelvaneTest.pdf")
    ctx.reg_add(r"HKCR\PelvaneTest.pdf\shell\open\command", None, f'"{ctx.win(batch)}" "%1"')
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{article}\n")
    write(main.with_suffix(".pdf"), "%PDF-1.4\n")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for code in (2, 3):
            first = len(host.messages())
            asked = len(answerer.dialogs())
            act(ctx, main, code)
            rest = after_binding(ctx, main, texts(host.messages()[first:]), f"code {code}")
            line = f"Adobe Reader not started: {ctx.win(batch)}{IN_CMD}"
            expect_equal(rest, [(LOG, line), (LOG, "DDEcall Cannot connect to Adobe")],
                         f"code {code}: log")
            expect_equal(shown(answerer.wait_dialogs(asked + 1)[asked:]), [line],
                         f"code {code}: warning")
    expect(not (ctx.log_dir / "acro.ran").exists(), "the associated batch file never ran")


@scenario
def a_tool_beside_pelvane_only_is_found_there_first(ctx):
    # Pelvane.exe and the action driver installed in a folder of their own,
    # with a viewer and extractbb beside them and on no search path.
    inst = ctx.work / "inst"
    inst.mkdir()
    shutil.copy(ctx.pelvane, inst / "Pelvane.exe")
    shutil.copy(ctx.standin("action_driver"), inst / "action_driver.exe")
    recorder_copy(ctx, inst / "besideviewer.exe")
    recorder_copy(ctx, inst / "extractbb.exe", "extractbb")
    kbin = ctx.work / "kbin"
    kbin.mkdir()
    shutil.copy(ctx.standin("kpsewhich"), kbin / "kpsewhich.exe")
    ctx.env["WINEPATH"] = ctx.win(kbin)
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{article}\n")
    pdf = write(main.with_suffix(".pdf"), "%PDF-1.4\n")
    # The project's own, never run.
    recorder_copy(ctx, main.parent / "besideviewer.exe", "dviout")
    bin_dir = host_folder(ctx, ini=viewer_ini("besideviewer.exe"))
    with ctx.host() as host, ctx.dialogs("no") as answerer:
        result = ctx.run(inst / "Pelvane.exe", [ctx.win(main), "3", "1"])
        expect_equal(result.code, 0, "exit code")
        launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "besideviewer"),
                              what="the viewer")[0]
        expect(ctx.win(inst / "besideviewer.exe").lower() in launch.cmd.lower(),
               f"the viewer beside Pelvane.exe: {launch.cmd!r}")
        expect(ctx.win(pdf) in launch.cmd, f"with the PDF: {launch.cmd!r}")
        write(main.parent / "a.jpg", "img")
        result = ctx.run(inst / "action_driver.exe", [ctx.win(main), "5"])
        expect_equal(result.code, 0, "action 5 exit code")
        run = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "extractbb"), what="extractbb")[0]
        expect(ctx.win(inst / "extractbb.exe").lower() in run.cmd.lower(),
               f"extractbb beside the driver: {run.cmd!r}")
        # Not beside it, nor on PATH: not found, though the project has one.
        (inst / "besideviewer.exe").unlink()
        first = len(host.messages())
        ctx.run(inst / "Pelvane.exe", [ctx.win(main), "3", "1"])
        rest = after_binding(ctx, main, texts(host.messages()[first:]), "gone")
        expect_equal(rest, [(LOG, "userDefinedPDFViewer not started: besideviewer.exe was not "
                                  "found on the search path")], "gone: log")
        answerer.wait_dialogs(1)
    expect_equal(logs.launches(ctx.log_dir, "dviout"), [], "the project's copy never ran")
    expect_equal(len(logs.launches(ctx.log_dir, "besideviewer")), 1, "started once")
    del bin_dir


NOT_A_PROGRAM = re.compile(r"^userDefinedPDFViewer not started: (.*) is not a program the system "
                           r"can run \(error \d+\)$")


@scenario
def a_viewer_that_is_not_a_program_is_not_reported_started(ctx):
    viewer = write(ctx.work / "apps" / "viewer.exe", "this is a text file\r\n")
    host_folder(ctx, ini=viewer_ini(ctx.win(viewer)))
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{article}\n")
    write(main.with_suffix(".pdf"), "%PDF-1.4\n")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for how, run in (("through the shell", lambda: ctx.run(ctx.pelvane,
                                                               [ctx.win(main), "3", "1"])),
                         ("awaited", lambda: act(ctx, main, 2, "--wait-for-tools"))):
            first = len(host.messages())
            asked = len(answerer.dialogs())
            expect_equal(run().code, 0, f"{how}: exit code")
            rest = after_binding(ctx, main, texts(host.messages()[first:]), how)
            expect_equal(len(rest), 1, f"{how}: one line: {rest}")
            match = NOT_A_PROGRAM.match(rest[0][1]) if rest else None
            expect(match is not None and match.group(1) == ctx.win(viewer),
                   f"{how}: the reason, not the time: {rest}")
            expect_equal(shown(answerer.wait_dialogs(asked + 1)[asked:]), [rest[0][1]],
                         f"{how}: warning")
