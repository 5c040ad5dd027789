"""The settings and the project folder: relative names in Tovarin.ini and in
VESKO_BIN never lead into the project (which binding makes the current
folder); a Tovarin.ini with a byte-order mark is written once and keeps
every byte; settings a half-done replace left under another name are read
from there and nothing is made at the empty name, nor is such a file of an
earlier run ever touched by a later run of the same process id."""

import os
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, logs, scenario  # noqa: E402
from harness.context import TAG  # noqa: E402
from harness.processes import kill_and_wait, tagged  # noqa: E402
from pelvane_support import (SUMATRA_KEY, end_tool_consoles, host_folder, viewer_ini,  # noqa: E402
                             write)


def copy_standin(ctx, name, to):
    to.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(ctx.standin(name), to)
    return to


def sumatra_processes(ctx):
    """Ids of the scenario's running SumatraPDF programs."""
    return tagged(TAG, str(ctx.folder), "sumatrapdf.exe")


def started_from(launches, program):
    """The starts whose command line begins with `program` (quoted or not)."""
    program = program.lower()
    return [x for x in launches
            if x.cmd.lower().startswith(program) or x.cmd.lower().startswith('"' + program)]


# the viewer setting; the program it names, in the settings' folder and,
# planted, in the project (a recorder logging under its file name)
RELATIVE_VIEWERS = [
    ("tools\\viewer.exe", "tools/viewer.exe", "viewer"),
    (".\\x.exe", "x.exe", "x"),
    ("SumatraPDF\\SumatraPDF.exe", "SumatraPDF/sumatrapdf.exe", "sumatrapdf"),
]


@scenario
def relative_viewer_names_are_taken_beside_tovarin_ini(ctx):
    ctx.reg_delete(SUMATRA_KEY, "Install_Dir")
    bin_dir = host_folder(ctx)
    project = ctx.work / "proj"
    main = write(project / "main.tex", "x")
    write(project / "main.pdf", "%PDF-1.4\n")
    for _, own, planted_log in RELATIVE_VIEWERS:
        copy_standin(ctx, "viewer", project / own)
        copy_standin(ctx, "SumatraPDF" if planted_log == "sumatrapdf" else "viewer", bin_dir / own)
    with ctx.host(), ctx.dialogs("ok") as answerer:
        for setting, own, planted_log in RELATIVE_VIEWERS:
            (bin_dir / "Tovarin.ini").write_bytes(viewer_ini(setting).encode("cp1252"))
            started = ctx.win(bin_dir / own)
            result = ctx.run(ctx.pelvane, [ctx.win(main), "1", "1"], cwd=project)
            expect_equal(result.code, 0, f"{setting}: exit code")
            if planted_log == "sumatrapdf":
                starts = ctx.wait_for(lambda: [e for e in logs.dde_events(ctx.log_dir, "sumatra")
                                               if e.startswith("start ")],
                                      what=f"{setting}: a start")
                expect(started.lower() in starts[0].lower(), f"{setting}: started {starts[0]}")
                kill_and_wait(sumatra_processes(ctx))
            else:
                launch = ctx.wait_for(
                    lambda: started_from(logs.launches(ctx.log_dir, planted_log), started),
                    what=f"{setting}: the settings' own program")
                expect_equal(len(launch), 1, f"{setting}: one start")
            planted = started_from(logs.launches(ctx.log_dir, planted_log), ctx.win(project / own))
            expect_equal(planted, [], f"{setting}: the project's copy never ran")
        expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def relative_vesko_bin_is_taken_where_the_run_started(ctx):
    good = copy_standin(ctx, "viewer", ctx.work / "good" / "viewer.exe")
    bin_dir = host_folder(ctx, ini=viewer_ini(ctx.win(good)))
    project = ctx.work / "proj"
    main = write(project / "main.tex", "x")
    write(project / "main.pdf", "%PDF-1.4\n")
    evil = copy_standin(ctx, "viewer", project / "evil.exe")
    write(project / "bin" / "Tovarin.ini", viewer_ini(ctx.win(evil)))
    project_ini = (project / "bin" / "Tovarin.ini").read_bytes()
    elsewhere = ctx.work / "elsewhere"
    elsewhere.mkdir()
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        # Started beside bin: its Tovarin.exe (the host is found) and its
        # Tovarin.ini (its viewer) serve the whole run.
        before = len(host.messages())
        result = ctx.run(ctx.pelvane, [ctx.win(main), "1", "1"], cwd=ctx.work,
                         env={"VESKO_BIN": "bin"})
        expect_equal(result.code, 0, "beside bin: exit code")
        ctx.wait_for(lambda: logs.launches(ctx.log_dir, "viewer"), what="the settings' viewer")
        expect(len(host.messages()) > before, "beside bin: the host got the reports")
        # Started where there is no bin: the settings are missing, and the
        # project's bin\Tovarin.ini is not taken for them.
        result = ctx.run(ctx.pelvane, [ctx.win(main), "1", "1"], cwd=elsewhere,
                         env={"VESKO_BIN": "bin"})
        expect_equal(result.code, 0, "no bin: exit code")
        expect_equal([d.text for d in answerer.dialogs()],
                     ["Make Tovarin.ini at " + ctx.win(elsewhere / "bin" / "Tovarin.ini")],
                     "no bin: the missing settings are told")
    expect_equal((project / "bin" / "Tovarin.ini").read_bytes(), project_ini,
                 "the project's Tovarin.ini is unchanged")

    # The index batch: the settings' folder's, not the project's bin.
    write(bin_dir / "vavoruderize.bat", '@echo off\r\ntype nul > "%PELVANE_TEST_LOG_DIR%\\good.ran"\r\n')
    write(project / "bin" / "vavoruderize.bat",
          '@echo off\r\ntype nul > "%PELVANE_TEST_LOG_DIR%\\evil.ran"\r\n')
    with ctx.dialogs("ok"):
        driver = ctx.start(ctx.standin("action_driver"), [ctx.win(main), "7"], cwd=ctx.work,
                           env={"VESKO_BIN": "bin"})
        ctx.wait_for(ctx.log_dir / "good.ran", what="the settings' batch")
        ctx.wait_for(lambda: end_tool_consoles(ctx), what="the tool's console")
        expect_equal(driver.wait(30), 0, "index: exit code")
    expect(not (ctx.log_dir / "evil.ran").exists(), "the project's batch never ran")
    # Looked at last: a viewer started through the shell logs a moment later.
    expect_equal(logs.launches(ctx.log_dir, "evil"), [], "the project's viewer never ran")


# a Tovarin.ini without PDFCloseWhenMakePDF in each encoding, and the bytes
# the first run leaves
def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


MARKED_INIS = [
    ("UTF-8 with its mark",
     b"\xef\xbb\xbf[TeXSystem]\r\nuserDefinedPDFViewer=\r\n[Editor]\r\nFont=Batang\r\n",
     b"\xef\xbb\xbf[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
     b"[Editor]\r\nFont=Batang\r\n"),
    ("UTF-16 with LF line ends and a comment",
     utf16("; mine\n[TeXSystem]\nuserDefinedPDFViewer=\n[Editor]\nFont=\ubc14\ud0d5\n"),
     utf16("; mine\n[TeXSystem]\nuserDefinedPDFViewer=\nPDFCloseWhenMakePDF=1\n[Editor]\n"
           "Font=\ubc14\ud0d5\n")),
]


@scenario
def ini_with_a_byte_order_mark_gets_the_key_once_and_keeps_every_byte(ctx):
    folder = host_folder(ctx)
    ini = folder / "Tovarin.ini"
    write(ctx.work / "a.tex", "x")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        for name, original, expected in MARKED_INIS:
            ini.write_bytes(original)
            after = []
            for run in range(2):
                result = ctx.run(ctx.pelvane, ["a.tex"])
                expect_equal(result.code, 0, f"{name}, run {run + 1}: exit code")
                after.append(ini.read_bytes())
            expect_equal(after[0], expected, f"{name}: the key added once, every byte kept")
            expect_equal(after[1], after[0], f"{name}: the second run changes nothing")
        expect_equal(answerer.dialogs(), [], "no dialog")
    expect_equal(sorted(p.name for p in folder.iterdir()), ["Tovarin.exe", "Tovarin.ini"],
                 "no temporary file left")


@scenario
def settings_kept_aside_are_read_and_told_until_they_are_back(ctx):
    viewer = copy_standin(ctx, "viewer", ctx.work / "v" / "viewer.exe")
    folder = host_folder(ctx)
    kept = folder / "Tovarin.ini.4242.pelvane-new"
    kept_bytes = ("[Editor]\r\nFont=Batang\r\n" + viewer_ini(ctx.win(viewer))).encode("cp1252")
    kept.write_bytes(kept_bytes)
    main = write(ctx.work / "proj" / "main.tex", "x")
    write(ctx.work / "proj" / "main.pdf", "%PDF-1.4\n")
    message = ("Make Tovarin.ini at " + ctx.win(folder / "Tovarin.ini") +
               "\r\nYour settings are now in " + ctx.win(kept) +
               ": Windows could not put the file back under its name. Rename it to Tovarin.ini.")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        for run in range(2):
            result = ctx.run(ctx.pelvane, [ctx.win(main), "1", "1"])
            expect_equal(result.code, 0, f"run {run + 1}: exit code")
            expect_equal([d.text for d in answerer.dialogs()], [message] * (run + 1),
                         f"run {run + 1}: told once")
            ctx.wait_for(lambda: len(logs.launches(ctx.log_dir, "viewer")) == run + 1,
                         what=f"run {run + 1}: the kept settings' viewer")
        expect(not (folder / "Tovarin.ini").exists(), "nothing made at the name")
        expect_equal(kept.read_bytes(), kept_bytes, "the kept file is unchanged")
        # Renamed back: as before, no word about it.
        kept.rename(folder / "Tovarin.ini")
        result = ctx.run(ctx.pelvane, [ctx.win(main), "1", "1"])
        expect_equal(result.code, 0, "renamed back: exit code")
        expect_equal(len(answerer.dialogs()), 2, "renamed back: no dialog")
    expect_equal((folder / "Tovarin.ini").read_bytes(), kept_bytes, "the settings unchanged")


# how the run's adding of the key the host's new Tovarin.ini lacks ends:
# the file replaced; held open by another program without delete sharing
# (nothing written, the temporary file deleted, told); read-only (nothing
# written, told)
EARLIER_RUN_OUTCOMES = [
    ("replaced", b"[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n", []),
    ("read-only", b"[TeXSystem]\r\nuserDefinedPDFViewer=\r\n", ["The file there is read-only."]),
    # Last: the holder keeps the file until the scenario ends.
    ("held open", b"[TeXSystem]\r\nuserDefinedPDFViewer=\r\n",
     ["Another program holds the file there open."]),
]


@scenario
def kept_settings_of_an_earlier_run_with_the_same_id_keep_every_byte(ctx):
    # replace_driver starts Pelvane suspended and, knowing its id, plants
    # the file an earlier run of that id kept aside, then lets it run.
    folder = host_folder(ctx)
    ini = folder / "Tovarin.ini"
    earlier = "kept-by-an-earlier-run;PDFCloseWhenMakePDF=0"
    write(ctx.work / "a.tex", "x")
    command = f'"{ctx.win(ctx.pelvane)}" a.tex'
    with ctx.host(), ctx.dialogs("ok") as answerer:
        told = []
        for outcome, after, dialogs in EARLIER_RUN_OUTCOMES:
            for left in folder.glob("*.pelvane-new"):
                left.unlink()
            if ini.exists():
                os.chmod(ini, 0o644)
            ini.write_bytes(b"[TeXSystem]\r\nuserDefinedPDFViewer=\r\n")
            if outcome == "read-only":
                os.chmod(ini, 0o444)  # Wine shows it with the read-only attribute
            if outcome == "held open":
                ready = ctx.log_dir / "locker.ready"
                ctx.start(ctx.standin("file_locker"), [ctx.win(ini), ctx.win(ready)])
                ctx.wait_for(ready, what="the file to be held open")
            result = ctx.run(ctx.standin("replace_driver"), ["run", ctx.win(ini), earlier, command])
            expect_equal(result.code, 0, f"{outcome}: the driver's exit code")
            lines = result.stdout.decode("cp1252").splitlines()
            expect(len(lines) == 2 and lines[0].startswith("earlier="), f"{outcome}: {lines}")
            expect_equal(lines[1], "code=0", f"{outcome}: Pelvane's exit code")
            kept = folder / lines[0][len("earlier="):].rsplit("\\", 1)[-1]
            expect(kept.exists(), f"{outcome}: the earlier run's file is still there")
            expect_equal(kept.read_bytes(), earlier.encode(),
                         f"{outcome}: the earlier run's file keeps every byte")
            expect_equal(sorted(p.name for p in folder.iterdir()),
                         sorted(["Tovarin.exe", "Tovarin.ini", kept.name]),
                         f"{outcome}: no file of this run left")
            expect_equal(ini.read_bytes(), after, f"{outcome}: Tovarin.ini")
            told += ["Make Tovarin.ini at " + ctx.win(ini) + "\r\n" + d for d in dialogs]
            expect_equal([d.text for d in answerer.dialogs()], told, f"{outcome}: the dialogs")


@scenario
def read_only_ini_lacking_a_key_still_gives_the_users_command(ctx):
    # A Tovarin.ini under Program Files: read-only, without
    # PDFCloseWhenMakePDF, with the user's viewer and forward search command.
    viewer = copy_standin(ctx, "pdfplus", ctx.work / "v" / "pdfplus.exe")
    command = copy_standin(ctx, "viewer", ctx.work / "c" / "viewer.exe")
    text = (f"[TeXSystem]\r\nuserDefinedPDFViewer={ctx.win(viewer)}\r\n"
            f'ForwardSearchCommand="{ctx.win(command)}" "%pdf%" %line%\r\n').encode("cp1252")
    folder = host_folder(ctx, ini=text)
    ini = folder / "Tovarin.ini"
    os.chmod(ini, 0o444)  # Wine shows it with the read-only attribute
    main = write(ctx.work / "proj" / "main.tex", "x")
    write(ctx.work / "proj" / "main.pdf", "%PDF-1.4\n")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(main), "7", "1"])
        expect_equal(result.code, 0, "exit code")
        ctx.wait_for(lambda: logs.launches(ctx.log_dir, "viewer") or
                     logs.launches(ctx.log_dir, "pdfplus"), what="a viewer's start")
        expect_equal([x.cmd for x in logs.launches(ctx.log_dir, "viewer")],
                     [f'"{ctx.win(command)}" "{ctx.win(main.with_suffix(".pdf"))}" 7'],
                     "the user's command started")
        expect_equal([d.text for d in answerer.dialogs()],
                     ["Make Tovarin.ini at " + ctx.win(ini) + "\r\nThe file there is read-only."],
                     "told once")
    expect_equal(logs.launches(ctx.log_dir, "pdfplus"), [], "the plain viewer never started")
    expect_equal(ini.read_bytes(), text, "Tovarin.ini unchanged")
