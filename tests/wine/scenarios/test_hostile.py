"""Hostile projects and broken installations: a magic comment that names a
network share or a device, a viewer planted in the project folder, an
index batch without its path, a Tovarin.ini in UTF-16, held open, or
written by many runs at once, a kpsewhich that never ends. Each ends in a
safe, defined way."""

import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, logs, scenario  # noqa: E402
from harness.context import TAG  # noqa: E402
from harness.processes import kill_and_wait, tagged  # noqa: E402
from pelvane_support import (FILE, LOG, SUMATRA_KEY, forward_search_project, host_folder,  # noqa: E402
                             texts, viewer_ini, write)


def tagged_processes(ctx, name):
    """Ids of the scenario's running processes whose command line holds `name`."""
    return tagged(TAG, str(ctx.folder), name)


# Safety -------------------------------------------------------------------

class Share:
    """\\\\<server>\\<share> served by Wine from a folder of the scenario
    (the prefix's dosdevices/unc/<server>/<share> link). On leaving, the
    link goes, and the folders made for it when they are empty."""

    def __init__(self, ctx, server, share):
        self.folder = ctx.work / "served"
        self.folder.mkdir()
        self.server_dir = ctx.prefix.path / "dosdevices" / "unc" / server
        self.link = self.server_dir / share
        self.unc = f"\\\\{server}\\{share}"
        self.made = []

    def __enter__(self):
        for folder in (self.server_dir.parent, self.server_dir):
            if not folder.is_dir():
                folder.mkdir()
                self.made.append(folder)
        if self.link.is_symlink():  # left by a run that was interrupted
            self.link.unlink()
        self.link.symlink_to(self.folder)
        return self

    def __exit__(self, *exc):
        self.link.unlink(missing_ok=True)
        for folder in reversed(self.made):
            try:
                folder.rmdir()
            except OSError:  # something else is served from there too
                pass


def server_calls(result):
    """The lines of a run's +file trace that name the share's server,
    where the path is made full (text work) left out."""
    trace = result.stderr.decode("utf-8", errors="replace").splitlines()
    return [line for line in trace if "127.0.0.1" in line and "RtlGetFullPathName_U" not in line]


@scenario
def magic_comment_naming_a_share_is_followed_only_from_that_machine(ctx):
    host_folder(ctx)
    with Share(ctx, "127.0.0.1", "share") as share, ctx.host() as host, ctx.dialogs("ok"):
        write(share.folder / "main.tex", "x")
        write(share.folder / "ch" / "a.tex", "% !TEX root = ..\\main.tex\n")
        main_unc = share.unc + "\\main.tex"
        # The share is there and would bind: a file on that machine follows it.
        # The same trace as below shows the server in the file calls, so
        # that the trace's silence below means something.
        on_share = share.unc + "\\ch\\a.tex"
        result = ctx.run(ctx.pelvane, [on_share, "1", "1"], env={"WINEDEBUG": "trace+file"})
        expect_equal(result.code, 0, "from the share: exit code")
        expect_equal(texts(host.messages())[-1], (FILE, main_unc), "from the share: bound")
        expect(server_calls(result), "from the share: the trace names the server in file calls")

        for form in (main_unc, "//127.0.0.1/share/main.tex",
                     "\\\\?\\UNC\\127.0.0.1\\share\\main.tex"):
            local = write(ctx.work / "a.tex", f"% !TEX root = {form}\n")
            before = len(host.messages())
            result = ctx.run(ctx.pelvane, [ctx.win(local), "1", "1"],
                             env={"WINEDEBUG": "trace+file"})
            messages = texts(host.messages()[before:])
            expect_equal(result.code, 0, f"{form}: exit code")
            expect_equal(messages[-1], (FILE, ctx.win(local)), f"{form}: bound to the file itself")
            expect(messages[0][1].startswith("Cannot find main project file ("),
                   f"{form}: counts as missing: {messages[0]}")
            # Nothing on the network was looked up or opened: the server
            # is named only where the path is made full, which is text work.
            expect_equal(server_calls(result), [], f"{form}: file calls naming the server")


@scenario
def device_names_count_as_missing(ctx):
    host_folder(ctx)
    with ctx.host() as host, ctx.dialogs("yes") as answerer:
        for root in ("C:\\CON", "CON", "nul.tex", "\\\\.\\CON"):
            local = write(ctx.work / "a.tex", f"% !TEX root = {root}\n")
            before = len(host.messages())
            result = ctx.run(ctx.pelvane, [ctx.win(local), "1", "1"], timeout=60)
            messages = texts(host.messages()[before:])
            expect_equal(result.code, 0, f"{root}: exit code")
            expect(messages[0][1].startswith("Cannot find main project file ("),
                   f"{root}: counts as missing: {messages[0]}")
            expect_equal(messages[-1], (FILE, ctx.win(local)), f"{root}: bound to the file itself")
        for argument in ("CON", "C:\\CON", "\\\\.\\NUL"):
            before = len(host.messages())
            shown = len(answerer.dialogs())
            result = ctx.run(ctx.pelvane, [argument, "1", "1"], timeout=60)
            expect_equal(result.code, 0, f"argument {argument}: exit code")
            expect_equal(host.messages()[before:], [], f"argument {argument}: no binding")
            expect_equal([d.caption for d in answerer.wait_dialogs(shown + 1)[shown:]],
                         ["Information"], f"argument {argument}: the usage")


@scenario
def viewer_planted_in_the_project_folder_is_never_started(ctx):
    # The installation's folder comes through a variable, as %ProgramFiles% does.
    installed = ctx.work / "Program Files" / "SumatraPDF"
    installed.mkdir(parents=True)
    shutil.copy(ctx.standin("SumatraPDF"), installed / "sumatrapdf.exe")
    ctx.env["PELVANE_TEST_PROGRAMS"] = ctx.win(ctx.work / "Program Files")
    value = "%PELVANE_TEST_PROGRAMS%\\SumatraPDF"
    planted = ctx.work / "proj" / "%PELVANE_TEST_PROGRAMS%" / "SumatraPDF"
    planted.mkdir(parents=True)
    shutil.copy(ctx.standin("viewer"), planted / "sumatrapdf.exe")  # logs to sumatrapdf.log
    # The configured viewer, started when the installation counts as absent,
    # is another copy: each start shows which one ran.
    configured = ctx.work / "configured" / "SumatraPDF.exe"
    configured.parent.mkdir()
    shutil.copy(ctx.standin("SumatraPDF"), configured)
    host_folder(ctx, ini=viewer_ini(ctx.win(configured)))
    main = write(ctx.work / "proj" / "main.tex", "x")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        # Expanded as REG_EXPAND_SZ; the same text as REG_SZ is no full path
        # and counts as absent, so the configured viewer is started.
        for kind, started in (("REG_EXPAND_SZ", ctx.win(installed / "sumatrapdf.exe")),
                              ("REG_SZ", ctx.win(configured))):
            ctx.reg_add(SUMATRA_KEY, "Install_Dir", value, kind=kind)
            (ctx.log_dir / "sumatra.log").unlink(missing_ok=True)
            result = ctx.run(ctx.pelvane, [ctx.win(main), "1", "1"], cwd=main.parent)
            expect_equal(result.code, 0, f"{kind}: exit code")
            starts = ctx.wait_for(lambda: [e for e in logs.dde_events(ctx.log_dir, "sumatra")
                                           if e.startswith("start ")], what=f"{kind}: a start")
            expect(starts[0].startswith(f'start "{started}"') or
                   starts[0].startswith(f"start {started}"), f"{kind}: started {starts[0]}")
            # Gone before the next run looks for a running viewer.
            kill_and_wait(tagged_processes(ctx, "sumatrapdf.exe"))
        expect_equal(logs.launches(ctx.log_dir, "sumatrapdf"), [], "the planted one never ran")
        expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def index_batch_without_a_batch_path_starts_nothing(ctx):
    host_folder(ctx)
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{article}\n")
    marker = ctx.work / "proj" / "planted.ran"
    write(main.parent / "thesis.bat", f"@echo ran> \"{ctx.win(marker)}\"\r\n")
    # The batch's full path does not fit the program's path limit.
    too_long = ctx.win(ctx.work) + "\\" + "b" * 250
    with ctx.dialogs("ok"):
        result = ctx.run(ctx.standin("action_driver"), [ctx.win(main), "7"],
                         env={"VESKO_BIN": too_long}, timeout=60)
    expect_equal(result.code, 0, "exit code")
    expect(not marker.exists(), "the project's thesis.bat did not run")
    expect_equal(tagged_processes(ctx, "cmd.exe"), [], "no console left")


# Data ---------------------------------------------------------------------

@scenario
def utf16_ini_keeps_its_encoding_and_is_written_once(ctx):
    original = "[TeXSystem]\r\nuserDefinedPDFViewer=\r\n"
    folder = host_folder(ctx, ini=b"\xff\xfe" + original.encode("utf-16-le"))
    ini = folder / "Tovarin.ini"
    write(ctx.work / "a.tex", "x")
    after = []
    with ctx.host(), ctx.dialogs("ok") as answerer:
        for run in range(3):
            result = ctx.run(ctx.pelvane, ["a.tex"])
            expect_equal(result.code, 0, f"run {run + 1}: exit code")
            after.append(ini.read_bytes())
    expect_equal(after[0][:2], b"\xff\xfe", "the BOM stays")
    text = after[0][2:].decode("utf-16-le")
    expect_equal(sorted(line.split("=")[0] for line in text.split("\r\n") if "=" in line),
                 ["PDFCloseWhenMakePDF", "userDefinedPDFViewer"], f"each key once: {text!r}")
    expect("\r" not in text.replace("\r\n", ""), f"no lone CR: {text!r}")
    expect_equal(after[1:], [after[0], after[0]], "later runs change nothing")
    expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def runs_at_once_add_each_key_once_without_a_dialog(ctx):
    folder = host_folder(ctx)
    ini = folder / "Tovarin.ini"
    write(ctx.work / "a.tex", "x")
    with ctx.dialogs("ok") as answerer:
        for round_ in range(3):
            ini.write_bytes(b"[TeXSystem]\r\nInstalledSystem=TeXLive\r\n")
            runs = [ctx.start(ctx.pelvane, ["a.tex"]) for _ in range(10)]
            codes = [run.wait(120) for run in runs]
            expect_equal(codes, [0] * 10, f"round {round_ + 1}: exit codes")
            text = ini.read_bytes().decode("cp1252")
            for key in ("userDefinedPDFViewer=", "PDFCloseWhenMakePDF="):
                expect_equal(text.count(key), 1, f"round {round_ + 1}: {key} once in {text!r}")
            expect_equal(sorted(p.name for p in folder.iterdir()), ["Tovarin.exe", "Tovarin.ini"],
                         f"round {round_ + 1}: no temporary file left")
        expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def ini_held_open_by_another_program_is_left_whole_and_told(ctx):
    original = b"[TeXSystem]\r\nuserDefinedPDFViewer=\r\n"
    folder = host_folder(ctx, ini=original)
    ini = folder / "Tovarin.ini"
    write(ctx.work / "a.tex", "x")
    ready = ctx.log_dir / "locker.ready"
    # Held for writing with read and write sharing, not delete sharing: the
    # file cannot be replaced, and nothing else may write it.
    ctx.start(ctx.standin("file_locker"), [ctx.win(ini), ctx.win(ready)])
    ctx.wait_for(ready, what="the file to be held open")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"])
    expect_equal(result.code, 0, "exit code")
    expect_equal(ini.read_bytes(), original, "every byte kept")
    expect_equal([d.text for d in answerer.dialogs()],
                 ["Make Tovarin.ini at " + ctx.win(ini) +
                  "\r\nAnother program holds the file there open."], "told")
    expect_equal(sorted(p.name for p in folder.iterdir()), ["Tovarin.exe", "Tovarin.ini"],
                 "no temporary file left")


@scenario
def replaced_ini_keeps_its_attributes(ctx):
    folder = host_folder(ctx, ini="[TeXSystem]\r\nuserDefinedPDFViewer=\r\n")
    ini = ctx.win(folder / "Tovarin.ini")
    write(ctx.work / "a.tex", "x")

    def attributes():
        out = ctx.tool("attrib", [ini]).stdout.decode("cp1252", errors="replace")
        expect(ini in out, f"attrib names the file: {out!r}")
        return out.split(ini)[0].split()

    ctx.tool("attrib", ["+h", ini])
    expect("H" in attributes(), f"the prefix keeps a hidden attribute: {attributes()}")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"])
    expect_equal(result.code, 0, "exit code")
    expect_equal((folder / "Tovarin.ini").read_bytes().count(b"PDFCloseWhenMakePDF=1"), 1,
                 "the key was added")
    expect("H" in attributes(), f"still hidden: {attributes()}")
    expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def pdf_named_as_root_is_shown_by_binding_and_nothing_more_is_sent(ctx):
    folder = host_folder(ctx)
    tools = ctx.work / "tools"
    tools.mkdir()
    # A recorder under SumatraPDF's name: binding starts it with the PDF.
    shutil.copy(ctx.standin("viewer"), tools / "SumatraPDF.exe")
    shutil.copy(ctx.standin("viewer"), tools / "viewer.exe")
    pdf = write(ctx.work / "proj" / "other.pdf", "%PDF-1.4\n")
    chapter = write(ctx.work / "proj" / "ch" / "a.tex", "% !TEX root = ../other.pdf\n")
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for viewer in ("SumatraPDF", "viewer"):
            exe = ctx.win(tools / f"{viewer}.exe")
            (folder / "Tovarin.ini").write_bytes(viewer_ini(exe).encode("cp1252"))
            for given in (chapter, pdf):
                name = f"{viewer}, {given.name}"
                before = len(host.messages()), len(logs.launches(ctx.log_dir, viewer))
                result = ctx.run(ctx.pelvane, [ctx.win(given), "4", "2"])
                expect_equal(result.code, 0, f"{name}: exit code")
                launches = ctx.wait_for(
                    lambda: logs.launches(ctx.log_dir, viewer)[before[1]:], what="binding's start")
                messages = texts(host.messages()[before[0]:])
                expect_equal(len(launches), 1, f"{name}: one start")
                expect(launches[0].cmd.endswith(" " + ctx.win(pdf)), f"{name}: {launches[0].cmd!r}")
                expect_equal([messages[0], messages[-1]],
                             [(LOG, "Set main project file : " + ctx.win(pdf)), (FILE, "")],
                             f"{name}: binding's reports")
                expect_equal(len(messages), 3, f"{name}: only binding's reports: {messages}")
    expect_equal(logs.dde_executes(ctx.log_dir), [], "no command to SumatraPDF")
    expect_equal(answerer.dialogs(), [], "no warning of a file without a name")


# Liveness -----------------------------------------------------------------

@scenario
def kpsewhich_that_never_ends_is_ended_and_the_search_goes_on(ctx):
    main, chapter = forward_search_project(ctx)
    ctx.env["STANDIN_KPSE_MODE"] = "hang"
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "4", "2"], timeout=90)
        messages = texts(host.messages())
    expect_equal(result.code, 0, "exit code")
    # Nothing waited for it: the viewer's command went out first, and the
    # line comes after it and its reports.
    expect_equal(messages[0], (LOG, "Set main project file : " + ctx.win(main)), "binding")
    expect_equal(messages[-2][1].split(" ")[:2], ["DDEcall", "serviceApplication"],
                 "the viewer's command reported")
    expect_equal(messages[-1], (LOG, "kpsewhich --var-value=FONTCONFIG_PATH did not end within "
                                     "10 s; it was ended and its output so far is used"),
                 "one line to the host, after the viewer's command")
    expect_equal(len([t for _, t in messages if t.startswith("kpsewhich ")]), 1, "said once")
    # The second lookup started alongside the first, and was ended unread.
    # Side by side, either may write down its start first.
    expect_equal(sorted(c.split("=")[-1] for c in logs.kpsewhich_calls(ctx.log_dir)),
                 ["FONTCONFIG_FILE", "FONTCONFIG_PATH"], "both started, the second not again")
    expect_equal(len(logs.dde_executes(ctx.log_dir)), 1, "the viewer got its command")
    ctx.wait_for(lambda: not tagged_processes(ctx, "kpsewhich"), what="kpsewhich ended")
    expect_equal(answerer.dialogs(), [], "no dialog")
