"""Faults from outside: a host that hangs, goes away or is busy for a
moment, a viewer that never acknowledges, locked and odd files, a
read-only or unreadable Tovarin.ini, a registry value of the wrong type,
paths at the system's length limit.
Each has a defined outcome and nothing is lost."""

import os
import shutil

from harness import expect, expect_equal, logs, scenario
from pelvane_support import FILE, LOG, host_folder, report, texts, viewer_ini, write

SUMATRA_INI = viewer_ini(r"C:\Tools\SumatraPDF\SumatraPDF.exe")


def chapter_project(ctx):
    main = write(ctx.work / "thesis" / "main.tex", "x")
    chapter = write(ctx.work / "thesis" / "ch" / "a.tex", "% !TEX root = ../main.tex\n")
    return main, chapter


def hung_on_the_first(ctx, host, main):
    expect_equal(host.hung_on(), report(LOG, "Set main project file : " + ctx.win(main)),
                 "the host hung on")


def got_only_the_first(ctx, host, main):
    expect_equal(host.messages(), [report(LOG, "Set main project file : " + ctx.win(main))],
                 "reports")


def got_the_later_ones(ctx, host, main):
    expect("busy until the next report" in ctx.log_lines("host.log"),
           f"the first report was given up on: {ctx.log_lines('host.log')}")
    messages = texts(host.messages())
    expect_equal(messages[:2], [(LOG, "Set main project file : " + ctx.win(main)),
                                (FILE, ctx.win(main))], "the late report and the file report")
    expect_equal([t.split(" ")[0] for _, t in messages[-4:]], ["DDEcall"] * 4,
                 f"the four DDE reports: {messages}")


# what the host does, what it then got
HOST_FAULT_CASES = [
    ("hangs", ("--hang-after", "0"), hung_on_the_first),
    ("closes after discovery", ("--exit-after", "1"), got_only_the_first),
    # Busy past the first report's bound, until the next report waits: that
    # one then has the rest of the budget (2.5 s) to be answered.
    ("busy for a moment", ("--busy-on", "0", "--busy-ms", "20000", "--until-next"),
     got_the_later_ones),
]


@scenario
def host_that_hangs_closes_or_is_busy_still_lets_the_viewer_be_driven(ctx):
    host_folder(ctx, ini=SUMATRA_INI)
    main, chapter = chapter_project(ctx)
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    for name, args, check in HOST_FAULT_CASES:
        (ctx.log_dir / "host.log").unlink(missing_ok=True)  # the last case's host has ended
        executes = len(logs.dde_executes(ctx.log_dir))
        with ctx.host(args=args) as host, ctx.dialogs("ok"):
            result = ctx.run(ctx.pelvane, [ctx.win(chapter), "4", "2"], timeout=60)
            check(ctx, host, main)
        expect_equal(result.code, 0, f"{name}: exit code")
        expect_equal(len(logs.dde_executes(ctx.log_dir)) - executes, 1,
                     f"{name}: the viewer got its command")


@scenario
def viewer_that_never_acknowledges(ctx):
    host_folder(ctx, ini=SUMATRA_INI)
    _, chapter = chapter_project(ctx)
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra", env={"STANDIN_DDE_MODE": "noack"})
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "1", "1"], timeout=60)
        messages = texts(host.messages())
    expect_equal(result.code, 0, "exit code")
    expect_equal(len(logs.dde_executes(ctx.log_dir)), 1, "the command arrived")
    expect_equal(len([t for _, t in messages if t.startswith("DDEcall")]), 4, "DDE reports")
    expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def source_locked_for_writing_binds_to_itself(ctx):
    host_folder(ctx)
    _, chapter = chapter_project(ctx)
    ready = ctx.log_dir / "locker.ready"
    ctx.start(ctx.standin("file_locker"), [ctx.win(chapter), ctx.win(ready)])
    ctx.wait_for(ready, what="the file to be held open")
    with ctx.host() as host, ctx.dialogs("ok"):
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "1", "1"])
        messages = host.messages()
    expect_equal(result.code, 0, "exit code")
    expect_equal(messages, [report(LOG, "Error when guessing main project file name"),
                            report(FILE, ctx.win(chapter))], "reports")


def read_only(ctx, ini):
    os.chmod(ini, 0o444)  # Wine shows it with the read-only attribute


def held_exclusively(ctx, ini):
    # Tests run as root here, for whom no file mode forbids reading: another
    # program holding the file without sharing makes it unreadable.
    ready = ctx.log_dir / "locker.ready"
    ready.unlink(missing_ok=True)
    locker = ctx.start(ctx.standin("file_locker"), [ctx.win(ini), ctx.win(ready), "--no-sharing"])
    ctx.wait_for(ready, what="the file to be held open")
    return locker


# how a Tovarin.ini that exists is made impossible to write, or to read
UNUSABLE_INI_CASES = [
    ("read-only", read_only, "The file there is read-only."),
    ("unreadable", held_exclusively, "Another program holds the file there open."),
]


@scenario
def read_only_or_unreadable_ini_is_left_alone(ctx):
    original = b"[TeXSystem]\r\nInstalledSystem=TeXLive\r\n"
    write(ctx.work / "a.tex", "x")
    folder = host_folder(ctx)
    ini = folder / "Tovarin.ini"
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for name, make_unusable, reason in UNUSABLE_INI_CASES:
            if ini.exists():
                os.chmod(ini, 0o644)
            ini.write_bytes(original)
            holder = make_unusable(ctx, ini)
            before, seen = len(host.messages()), len(answerer.dialogs())
            result = ctx.run(ctx.pelvane, ["a.tex"])
            answerer.wait_dialogs(seen + 1)
            expect_equal(result.code, 0, f"{name}: exit code")
            # Host discovery, the PDF view and its viewer action each read the
            # settings; the trouble is told once, with what stands in the way.
            # The run has ended, so every dialog it showed was answered.
            expect_equal([d.text for d in answerer.dialogs()[seen:]],
                         ["Make Tovarin.ini at " + ctx.win(ini) + "\r\n" + reason],
                         f"{name}: dialogs")
            expect_equal(len(host.messages()[before:]), 2, f"{name}: the run went on")
            if holder:
                holder.kill()
            expect_equal(ini.read_bytes(), original, f"{name}: the file is unchanged")
            expect_equal(sorted(p.name for p in folder.iterdir()), ["Tovarin.exe", "Tovarin.ini"],
                         f"{name}: no stray file beside it")


@scenario
def ini_that_cannot_be_written_is_told_once_with_what_stands_there(ctx):
    folder = host_folder(ctx)
    ini = folder / "Tovarin.ini"
    write(ctx.work / "a.tex", "x")
    nowhere = ctx.work / "nowhere"
    ready = ctx.log_dir / "locker.ready"

    def folder_of_that_name():
        ini.mkdir()

    def missing_folder():
        ini.rmdir()
        ctx.env["VESKO_BIN"] = ctx.win(nowhere)

    def held_open_without_sharing():
        ctx.env["VESKO_BIN"] = ctx.win(folder)
        ini.write_bytes(b"[TeXSystem]\r\nInstalledSystem=TeXLive\r\n")
        ctx.start(ctx.standin("file_locker"), [ctx.win(ini), ctx.win(ready), "--no-sharing"])
        ctx.wait_for(ready, what="the file to be held open")

    cases = [
        ("a folder of that name", folder_of_that_name, ini,
         "\r\nThere is a folder of that name, not a file."),
        ("a missing folder", missing_folder, nowhere / "Tovarin.ini", ""),
        ("held open without sharing", held_open_without_sharing, ini,
         "\r\nAnother program holds the file there open."),
    ]
    with ctx.dialogs("ok") as answerer:
        for name, arrange, where, reason in cases:
            arrange()
            before = len(answerer.dialogs())
            result = ctx.run(ctx.pelvane, ["a.tex", "1", "1"])
            expect_equal(result.code, 0, f"{name}: exit code")
            # The run ended, so every modal dialog it showed was answered.
            shown = [(d.text, [b.replace("&", "") for b in d.buttons])
                     for d in answerer.dialogs()[before:]]
            expect_equal(shown, [("Make Tovarin.ini at " + ctx.win(where) + reason, ["OK"])],
                         name)
    expect_equal(ini.read_bytes(), b"[TeXSystem]\r\nInstalledSystem=TeXLive\r\n",
                 "the held file is unchanged")
    expect_equal(sorted(p.name for p in folder.iterdir()), ["Tovarin.exe", "Tovarin.ini"],
                 "no stray file beside it")
    expect(not nowhere.exists(), "no folder made")


@scenario
def install_dir_of_a_non_text_type_ends_with_code_one(ctx):
    ctx.reg_add(r"HKLM\Software\SumatraPDF", "Install_Dir", "1", kind="REG_DWORD")
    host_folder(ctx, ini=SUMATRA_INI)
    _, chapter = chapter_project(ctx)
    with ctx.host(), ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "1", "1"])
    expect_equal(result.code, 1, "exit code")
    lines = result.stderr.decode("cp1252").splitlines()
    expect_equal(len(lines), 1, f"one line on standard error: {lines}")
    expect("Install_Dir" in lines[0], f"the line names the value: {lines[0]}")
    expect_equal(logs.dde_events(ctx.log_dir), [], "no viewer started")
    expect_equal(answerer.dialogs(), [], "no dialog")


def file_with_full_path_of(ctx, length):
    """A .tex file whose full Windows path is exactly `length` characters."""
    base = ctx.work / f"len{length}"
    prefix = len(ctx.win(base)) + 1
    name_length = length - prefix - len(".tex")
    parts, remaining = [], name_length
    while remaining > 120:  # keep each component well under the 255 limit
        parts.append("d" * 99)
        remaining -= 100
    path = base.joinpath(*parts, "f" * remaining + ".tex")
    write(path, "% !TEX program = xelatex\n")
    expect_equal(len(ctx.win(path)), length, "constructed length")
    return path


@scenario
def paths_at_the_length_limit(ctx):
    host_folder(ctx)
    for length, usage in ((259, False), (260, True), (300, True)):
        path = file_with_full_path_of(ctx, length)
        with ctx.host() as host, ctx.dialogs("yes") as answerer:
            # The logs go on across the runs: only this run's part counts.
            before, seen = len(host.messages()), len(answerer.dialogs())
            result = ctx.run(ctx.pelvane, [ctx.win(path), "1", "1"])
            messages = texts(host.messages()[before:])
            shown = answerer.wait_dialogs(seen + 1)[seen:] if usage else answerer.dialogs()[seen:]
        expect_equal(result.code, 0, f"{length}: exit code")
        if usage:
            expect_equal([d.caption for d in shown], ["Information"], f"{length}: usage")
            expect_equal(messages, [], f"{length}: no report")
        else:
            expect_equal(shown, [], f"{length}: no dialog")
            expect_equal(messages[0], (LOG, "Set main project file : " + ctx.win(path)), f"{length}")
            expect_equal(messages[-1], (FILE, ctx.win(path)), f"{length}: file report")


@scenario
def root_beyond_the_length_limit_keeps_its_name_in_the_report(ctx):
    host_folder(ctx)
    root = file_with_full_path_of(ctx, 300)
    chapter = write(ctx.work / "ch" / "a.tex", f"% !TEX root = {ctx.win(root)}\n")
    with ctx.host() as host, ctx.dialogs("ok"):
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "1", "1"])
        messages = texts(host.messages())
    expect_equal(result.code, 0, "exit code")
    expect_equal(messages[0], (LOG, f"Cannot find main project file ({ctx.win(root)}). So, "
                                    f"Tovarin set main project files as {ctx.win(chapter)}"),
                 "the report names the root")


ODD_SOURCES = [
    ("empty", b""),
    ("only NULs", b"\0" * 4096),
    ("invalid double-byte sequences", b"\xff\xfe\x80\x81\r\n\x82% !TEX root = \xff.tex\n"),
    ("a lone lead byte at the end", b"% !TEX program = xelatex\n\x81"),
]


@scenario(locale="ko_KR.UTF-8")
def odd_source_bytes_bind_to_the_file_itself(ctx):
    host_folder(ctx)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for name, content in ODD_SOURCES:
            path = ctx.work / f"{name.replace(' ', '_')}.tex"
            path.write_bytes(content)
            before = len(host.messages())
            result = ctx.run(ctx.pelvane, [ctx.win(path)])
            messages = host.messages()[before:]
            expect_equal(result.code, 0, f"{name}: exit code")
            # The log line may quote the odd bytes; the file report is exact.
            expect_equal(messages[-1], report(FILE, ctx.win(path), "cp949"), f"{name}: bound to itself")
        expect_equal(answerer.dialogs(), [], "no dialog")
