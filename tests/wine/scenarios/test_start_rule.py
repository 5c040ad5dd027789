"""Every program Pelvane starts goes by one rule: the name cut as Windows
cuts it, a bare name from Pelvane's own search (never the project's folder,
App Paths included), started by its full path, and only .exe and .com
files. Here a hostile project plants a program under each name and a
careless setting names one, through the ForwardSearchCommand and through
the viewer setting; each start the system makes is read from Wine's
process trace of the run."""

import re
import shutil

from harness import expect, expect_equal, logs, scenario
from pelvane_support import FILE, LOG, host_folder, texts, write

APP_PATHS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\apname.exe"
IN_CMD = " is cmd or a batch file, and cmd would read & | < > ^ in the file names as commands"
NOT_FOUND = " was not found on the search path"
CREATED = re.compile(r'CreateProcessInternalW app .* cmdline L"(.*)"')


def recorder(ctx, path):
    """A copy of the recorder stand-in; it logs to <its name, lower>.log."""
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(ctx.standin("viewer"), path)
    return path


def plant(ctx, folder):
    """The project's programs: each leaves a trace if anything runs it."""
    for name in ("x.exe", "x.pif", "cmd.exe", "viewer.exe"):
        recorder(ctx, folder / name)
    write(folder / "x.js", "WScript.Echo('x');\r\n")
    write(folder / "x.bat", f'@echo ran> "{ctx.win(ctx.log_dir / "bat.ran")}"\r\n')


def created(result):
    """The command lines of the processes the run created, but kpsewhich's."""
    trace = result.stderr.decode("utf-8", errors="replace").splitlines()
    lines = [m.group(1) for m in map(CREATED.search, trace) if m]
    return [line for line in lines if "kpsewhich" not in line.lower()]


@scenario
def nothing_the_project_holds_nor_cmd_is_started(ctx):
    bin_dir = host_folder(ctx)
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{book}\n")
    write(main.with_suffix(".pdf"), "%PDF-1.4\n")
    plant(ctx, main.parent)
    pdf = ctx.win(main.with_suffix(".pdf"))
    # A .js opens in a program of its own, as the script host would run it.
    script_host = recorder(ctx, ctx.work / "apps" / "scripthost.exe")
    ctx.reg_add(r"HKCR\.js", None, "PelvaneTestScript")
    ctx.reg_add(r"HKCR\PelvaneTestScript\shell\open\command", None,
                f'"{ctx.win(script_host)}" "%1"')
    batch = write(ctx.work / "apps" / "apname.bat",
                  f'@echo ran> "{ctx.win(ctx.log_dir / "ap.ran")}"\r\n')
    ctx.reg_add(APP_PATHS, None, ctx.win(batch))
    installed = recorder(ctx, ctx.work / "apps" / "viewer.exe")
    system_cmd = r"C:\windows\system32\cmd.exe"
    # written; for the template, then the setting: the line that says why
    # (None: started), and the program started
    cases = [
        ("x.exe.", "x.exe." + NOT_FOUND, "x.exe." + NOT_FOUND),
        # The profile drops the quotes of a whole value, the view its blank.
        ('"x.exe "', '"x.exe "' + NOT_FOUND, "x.exe" + NOT_FOUND),
        ("x.pif", "x.pif" + NOT_FOUND, "x.pif" + NOT_FOUND),
        ("x.js", "x.js" + NOT_FOUND, "x.js" + NOT_FOUND),
        ("x.bat.", "x.bat." + NOT_FOUND, "x.bat." + NOT_FOUND),
        ("cmd.exe.", f"cmd.exe. ({system_cmd}){IN_CMD}", f"cmd.exe. ({system_cmd}){IN_CMD}"),
        (system_cmd + ".", f"{system_cmd}. ({system_cmd}){IN_CMD}",
         f"{system_cmd}. ({system_cmd}){IN_CMD}"),
        (f'"{system_cmd} "', f'"{system_cmd} " ({system_cmd}){IN_CMD}', system_cmd + IN_CMD),
        ("apname", f"apname ({ctx.win(batch)}){IN_CMD}", f"apname ({ctx.win(batch)}){IN_CMD}"),
        # A plain viewer where the search finds it still starts.
        ("viewer.exe", None, None),
        (ctx.win(installed) + ".", None, None),
    ]
    warned = []  # the warnings, one per start not made
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for written, why_template, why_viewer in cases:
            for form, ini, why in (
                    ("template", f"ForwardSearchCommand={written} /c echo ran %pdf%\r\n",
                     why_template and "ForwardSearchCommand not started: " + why_template),
                    ("setting", f"userDefinedPDFViewer={written}\r\n",
                     why_viewer and "userDefinedPDFViewer not started: " + why_viewer)):
                what = f"{written} as the {form}"
                (bin_dir / "Tovarin.ini").write_bytes(
                    f"[TeXSystem]\r\n{ini}PDFCloseWhenMakePDF=1\r\n".encode("cp1252"))
                first = len(host.messages())
                launched = len(logs.launches(ctx.log_dir, "viewer"))
                result = ctx.run(ctx.pelvane, [ctx.win(main), "3", "1"],
                                 env={"WINEDEBUG": "-all,trace+process"})
                expect_equal(result.code, 0, f"{what}: exit code")
                messages = texts(host.messages()[first:])
                expect_equal(messages[:2], [(LOG, "Set main project file : " + ctx.win(main)),
                                            (FILE, ctx.win(main))], f"{what}: binding")
                starts = created(result)
                if why is not None:
                    expect_equal(starts, [], f"{what}: nothing started")
                    expect_equal(messages[2:], [(LOG, why)], f"{what}: the reason, alone")
                    warned.append(why)
                    expect_equal([d.text for d in answerer.wait_dialogs(len(warned))], warned,
                                 f"{what}: the same words to the user")
                    continue
                launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "viewer")[launched:],
                                      what=f"{what}: the viewer")
                expect_equal(len(starts), 1, f"{what}: one start: {starts}")
                program = ctx.win(installed if written.endswith(".") else
                                  ctx.standins_dir / "viewer.exe")
                expect(program.lower() in launch[0].cmd.lower(),
                       f"{what}: {program} started: {launch[0].cmd!r}")
                expect(pdf in launch[0].cmd, f"{what}: with the PDF: {launch[0].cmd!r}")
        shown = answerer.dialogs()
    for log in ("x.log", "cmd.log", "scripthost.log", "bat.ran", "ap.ran"):
        expect(not (ctx.log_dir / log).exists(), f"{log}: a program of the project ran")
    expect_equal([d.text for d in shown], warned, "no other dialog")


@scenario
def relative_settings_and_vesko_bin_with_trailing_dots_and_blanks(ctx):
    # VESKO_BIN "bin." from where the run starts, a viewer "tools\viewer.exe."
    # beside Tovarin.ini: the project's bin and tools are never used.
    start = ctx.work / "start"
    bin_dir = start / "bin"
    recorder(ctx, bin_dir / "tools" / "viewer.exe")
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{book}\n")
    write(main.with_suffix(".pdf"), "%PDF-1.4\n")
    recorder(ctx, main.parent / "tools" / "viewer.exe")
    host_folder(ctx)
    shutil.move(str(ctx.work / "bin" / "Tovarin.exe"), str(bin_dir / "Tovarin.exe"))
    pdf = ctx.win(main.with_suffix(".pdf"))
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for vesko_bin, viewer in (("bin.", r"tools\viewer.exe."),
                                  ("bin.", r'"tools\viewer.exe "')):
            what = f"VESKO_BIN={vesko_bin!r}, viewer {viewer!r}"
            ini = f"[TeXSystem]\r\nuserDefinedPDFViewer={viewer}\r\nPDFCloseWhenMakePDF=1\r\n"
            (bin_dir / "Tovarin.ini").write_bytes(ini.encode("cp1252"))
            (main.parent / "bin").mkdir(exist_ok=True)
            (main.parent / "bin" / "Tovarin.ini").write_bytes(
                ini.replace(viewer, ctx.win(main.parent / "tools" / "viewer.exe")).encode())
            launched = len(logs.launches(ctx.log_dir, "viewer"))
            first = len(host.messages())
            result = ctx.run(ctx.pelvane, [ctx.win(main), "3", "1"], cwd=start,
                             env={"VESKO_BIN": vesko_bin})
            expect_equal(result.code, 0, f"{what}: exit code")
            launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "viewer")[launched:],
                                  what=f"{what}: the viewer")[0]
            expected = ctx.win(bin_dir / "tools" / "viewer.exe")
            expect(expected.lower() in launch.cmd.lower() and pdf in launch.cmd,
                   f"{what}: {expected} started: {launch.cmd!r}")
            expect_equal(len(texts(host.messages()[first:])), 3,
                         f"{what}: binding's reports and the start's")
        shown = answerer.dialogs()
    expect_equal(shown, [], "no dialog")
