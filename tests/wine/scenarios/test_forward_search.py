"""The forward search, end to end: the real Pelvane.exe, the stand-in host
and a stand-in SumatraPDF that serves DDE the way the viewer does."""

import shutil

from harness import expect, expect_equal, logs, scenario
from harness.context import TAG
from harness.processes import kill_and_wait, tagged
from pelvane_support import (FILE, LOG, SUMATRA_KEY, host_folder, nothing_installed, texts,
                             viewer_ini, write)

KOREAN = "ko_KR.UTF-8"


def thesis(ctx, folder="thesis", chapter_dir="chapters", root="../thesis.tex"):
    main = write(ctx.work / folder / "thesis.tex", "\\documentclass{book}\n")
    chapter = write(ctx.work / folder / chapter_dir / "intro.tex", f"% !TEX root = {root}\n")
    return main, chapter


def command(pdf, source, line, column):
    return f'[ForwardSearch("{pdf}","{source}",{line},{column},0,1)]'


def installed_viewer(ctx, folder):
    """A stand-in SumatraPDF in `folder`, registered as installed there,
    and configured as the viewer. Returns its executable."""
    install = ctx.work / folder
    install.mkdir()
    shutil.copy(ctx.standin("SumatraPDF"), install / "sumatrapdf.exe")
    ctx.reg_add(SUMATRA_KEY, "Install_Dir", ctx.win(install))
    host_folder(ctx, ini=viewer_ini("SumatraPDF"))
    return install / "sumatrapdf.exe"


def starts(ctx):
    return [e for e in logs.dde_events(ctx.log_dir, "sumatra") if e.startswith("start ")]


@scenario
def running_viewer_receives_the_command_and_the_host_the_log(ctx):
    nothing_installed(ctx)  # no installation: the bare name is the service application
    host_folder(ctx, ini=viewer_ini(r"C:\Program Files\SumatraPDF\SumatraPDF.exe"))
    main, chapter = thesis(ctx)
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "120", "4"])
        ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir), what="the command at the viewer")
        messages = texts(host.messages())
    pdf = ctx.win(main)[:-4] + ".pdf"
    sent = command(pdf, "chapters/intro.tex", 120, 4)
    expect_equal(result.code, 0, "exit code")
    expect_equal(logs.dde_executes(ctx.log_dir), [sent], "the viewer's command")
    expect_equal(len(starts(ctx)), 1, "no second viewer started")
    expect_equal(messages[-4:], [
        (LOG, "DDEcall " + sent), (LOG, "DDEcall topic control"), (LOG, "DDEcall service SUMATRA"),
        (LOG, "DDEcall serviceApplication sumatrapdf.exe")], "the four DDE reports")
    expect_equal(messages[:2], [(LOG, "Set main project file : " + ctx.win(main)),
                                (FILE, ctx.win(main))], "binding reports")
    expect_equal(answerer.dialogs(), [], "no dialog")


# the ForwardSearchSetFocus line of Tovarin.ini (None: no key), the
# set-focus argument the viewer receives
FOCUS_CASES = [
    ("ForwardSearchSetFocus=0\r\n", 0),
    ("ForwardSearchSetFocus=1\r\n", 1),
    (None, 1),
    ("ForwardSearchSetFocus=\r\n", 1),
    ("ForwardSearchSetFocus=later\r\n", 1),
]


@scenario
def set_focus_key_decides_the_commands_last_argument(ctx):
    nothing_installed(ctx)
    folder = host_folder(ctx)
    main, chapter = thesis(ctx)
    pdf = ctx.win(main)[:-4] + ".pdf"
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    with ctx.host(), ctx.dialogs("ok") as answerer:
        for line, focus in FOCUS_CASES:
            name = repr(line)
            ini = viewer_ini(r"C:\Tools\SumatraPDF\SumatraPDF.exe") + (line or "")
            (folder / "Tovarin.ini").write_bytes(ini.encode("cp1252"))
            before = len(logs.dde_executes(ctx.log_dir))
            result = ctx.run(ctx.pelvane, [ctx.win(chapter), "120", "4"])
            expect_equal(result.code, 0, f"{name}: exit code")
            ctx.wait_for(lambda: len(logs.dde_executes(ctx.log_dir)) > before,
                         what=f"{name}: the command at the viewer")
            expect_equal(logs.dde_executes(ctx.log_dir)[before:],
                         [f'[ForwardSearch("{pdf}","chapters/intro.tex",120,4,0,{focus})]'],
                         f"{name}: the viewer's command")
            expect_equal((folder / "Tovarin.ini").read_bytes(), ini.encode("cp1252"),
                         f"{name}: the key is read, never added")
        expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def not_running_viewer_is_started_once_from_install_dir(ctx):
    exe = ctx.win(installed_viewer(ctx, "Sumatra PDF"))
    main, chapter = thesis(ctx)
    ctx.env["TEXEDIT"] = '"C:\\Tovarin\\Tovarin.exe" -l %d "%s"'
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "7", "2"])
        ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir), what="the command at the viewer")
        messages = texts(host.messages())
    option = ' -reuse-instance -inverse-search "\\"C:\\Tovarin\\Tovarin.exe\\" -l %l \\"%f\\""'
    expect_equal(result.code, 0, "exit code")
    expect_equal(starts(ctx), [f'start "{exe}"{option}'], "started once, with the inverse search")
    expect_equal(logs.dde_executes(ctx.log_dir),
                 [command(ctx.win(main)[:-4] + ".pdf", "chapters/intro.tex", 7, 2)], "command")
    expect_equal(messages[-1], (LOG, f'DDEcall serviceApplication "{exe}"{option}'), "last report")
    expect_equal(answerer.dialogs(), [], "no dialog")


def installed_but_refusing(ctx):
    installed_viewer(ctx, "sumatra")
    return {"STANDIN_DDE_MODE": "refuse"}, ["1", "1"]


def nowhere(ctx):
    # Off the search path the bare "sumatrapdf.exe" names nothing (and
    # neither does kpsewhich, reported twice first).
    nothing_installed(ctx)
    host_folder(ctx, ini=viewer_ini("sumatra"))
    return {"WINEPATH": None}, []


# the viewer's state, the dialogs shown, how often the viewer was started
UNREACHABLE_CASES = [
    ("installed, never answering", installed_but_refusing, ["Cannot connect to sumatraPDF"], 1),
    # The lookups' messages come after the viewer's: nothing waits for them.
    ("nowhere", nowhere, ["Cannot connect to sumatraPDF"] + ["CreateProcess() failed: 2"] * 2, 0),
]


@scenario
def viewer_that_cannot_be_reached_gives_the_error_dialog(ctx):
    _, chapter = thesis(ctx)
    host_folder(ctx)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for name, prepare, dialogs, started in UNREACHABLE_CASES:
            env, position = prepare(ctx)
            first, seen = len(host.messages()), len(answerer.dialogs())
            before = len(starts(ctx))
            result = ctx.run(ctx.pelvane, [ctx.win(chapter), *position], env=env)
            shown = answerer.wait_dialogs(seen + len(dialogs))[seen:]
            messages = texts(host.messages()[first:])
            expect_equal(result.code, 0, f"{name}: exit code")
            expect_equal([d.text for d in shown], dialogs, f"{name}: dialogs")
            expect_equal([b.replace("&", "") for b in shown[-1].buttons], ["OK"],
                         f"{name}: the error dialog's buttons")
            expect_equal([k for k, t in messages if t.startswith("DDEcall")], [],
                         f"{name}: no DDE report")
            expect_equal(len(starts(ctx)) - before, started, f"{name}: viewer starts")
            kill_and_wait(tagged(TAG, str(ctx.folder), "sumatrapdf.exe"))


# how long after its start the viewer serves DDE, and whether that is within
# the program's bound for a viewer it started (5 s from the start, which a
# loaded machine spends partly on starting the viewer): a moment proves the
# program tries again, well inside the bound
LATE_CASES = [(300, True), (12000, False)]


@scenario
def viewer_that_serves_late_is_waited_for_within_a_bound(ctx):
    installed_viewer(ctx, "late")
    main, chapter = thesis(ctx)
    sent = command(ctx.win(main)[:-4] + ".pdf", "chapters/intro.tex", 5, 1)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for after_ms, reached in LATE_CASES:
            what = f"serving {after_ms} ms after its start"
            first, seen = len(host.messages()), len(answerer.dialogs())
            before = len(logs.dde_events(ctx.log_dir, "sumatra"))
            result = ctx.run(ctx.pelvane, [ctx.win(chapter), "5", "1"],
                             env={"STANDIN_DDE_REGISTER_AFTER_MS": after_ms}, timeout=90)
            expect_equal(result.code, 0, f"{what}: exit code")
            if reached:
                ctx.wait_for(lambda: logs.dde_events(ctx.log_dir, "sumatra")[before:].count(
                    "exec " + sent), what=f"{what}: the command")
            else:
                shown = answerer.wait_dialogs(seen + 1)[seen:]
                expect_equal([d.text for d in shown], ["Cannot connect to sumatraPDF"],
                             f"{what}: the error dialog")
            events = logs.dde_events(ctx.log_dir, "sumatra")[before:]
            reports = [t for _, t in texts(host.messages()[first:]) if t.startswith("DDEcall")]
            expect_equal([e.split(" ")[0] for e in events
                          if e.startswith(("start ", "registered", "exec "))],
                         ["start", "registered", "exec"] if reached else ["start"],
                         f"{what}: the viewer's events {events}")
            expect_equal(len(reports), 4 if reached else 0, f"{what}: DDE reports")
            if reached:
                expect_equal(answerer.dialogs()[seen:], [], f"{what}: no dialog")
            kill_and_wait(tagged(TAG, str(ctx.folder), "sumatrapdf.exe"))


# folder of the project, folder of the chapter, its root comment, source path
# expected; {drive} is a drive of the scenario's own, {main} the main file
PATH_CASES = [
    ("same folder", "thesis", ".", "../thesis.tex", "intro.tex"),
    ("blanks in both paths", "my thesis", "chapter one", "../thesis.tex", "chapter one/intro.tex"),
    ("case differs", "thesis", "ch", "..\\..\\THESIS\\thesis.tex", "ch/intro.tex"),
    # An absolute source path, with forward slashes.
    ("source on another drive", "thesis", "{drive}\\ch", "{main}", "{drive}/ch/intro.tex"),
]


@scenario
def source_path_relative_to_the_pdf(ctx):
    host_folder(ctx, ini=viewer_ini("sumatrapdf.exe"))
    drive = ctx.drive(ctx.work / "other")
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    with ctx.host(), ctx.dialogs("ok"):
        for index, (name, folder, chapter_dir, root, source) in enumerate(PATH_CASES):
            if chapter_dir.startswith("{drive}"):
                main = write(ctx.work / folder / "thesis.tex", "\\documentclass{book}\n")
                relative = chapter_dir[len("{drive}\\"):]
                write(ctx.work / "other" / relative / "intro.tex",
                      f"% !TEX root = {root.format(main=ctx.win(main))}\n")
                chapter = f"{drive}\\{relative}\\intro.tex"
            else:
                main, chapter_path = thesis(ctx, folder, chapter_dir, root)
                chapter = ctx.win(chapter_path)
            ctx.run(ctx.pelvane, [chapter, str(index), "0"])
            ctx.wait_for(lambda: len(logs.dde_executes(ctx.log_dir)) > index, what=name)
            got = logs.dde_executes(ctx.log_dir)[index]
            expect(got.endswith(f'","{source.format(drive=drive)}",{index},0,0,1)]'),
                   f"{name}: {got}")
            if root == "{main}":
                expect(got.startswith(f'[ForwardSearch("{ctx.win(main)[:-4]}.pdf",'),
                       f"{name}: the main file's PDF: {got}")
        # Line and column missing: 0 and 0.
        ctx.run(ctx.pelvane, [chapter])
        ctx.wait_for(lambda: len(logs.dde_executes(ctx.log_dir)) > len(PATH_CASES), what="0, 0")
        expect(logs.dde_executes(ctx.log_dir)[-1].endswith(",0,0,0,1)]"), "zeros")


@scenario(locale=KOREAN)
def hangul_folder_reaches_the_viewer_intact(ctx):
    host_folder(ctx, ini=viewer_ini("sumatrapdf.exe"))
    folder = "\ub17c\ubb38"  # 논문
    main, chapter = thesis(ctx, folder, "\uc7a5")  # 장
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    with ctx.host() as host, ctx.dialogs("ok"):
        ctx.run(ctx.pelvane, [ctx.win(chapter), "9", "1"])
        ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir), what="the command")
        messages = host.messages()
    pdf = ctx.win(main)[:-4] + ".pdf"
    expect_equal(logs.dde_executes(ctx.log_dir), [command(pdf, "\uc7a5/intro.tex", 9, 1)],
                 "the viewer reads the right characters")
    # The host's log still gets the ANSI (code page 949) text.
    expect_equal(texts(messages, "cp949")[2][1], "DDEcall " + command(pdf, "\uc7a5/intro.tex", 9, 1),
                 "the host's copy")


@scenario
def other_viewer_is_started_with_the_pdf(ctx):
    viewer = ctx.work / "tools" / "viewer.exe"
    viewer.parent.mkdir()
    shutil.copy(ctx.standin("viewer"), viewer)
    host_folder(ctx, ini=viewer_ini(ctx.win(viewer)))
    main, chapter = thesis(ctx)
    pdf = write(ctx.work / "thesis" / "thesis.pdf", "%PDF-1.4\n")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        ctx.run(ctx.pelvane, [ctx.win(chapter), "10", "2"])
        ctx.wait_for(lambda: logs.launches(ctx.log_dir, "viewer"), what="the viewer")
        messages = texts(host.messages())
    launch = logs.launches(ctx.log_dir, "viewer")[0]
    expect(launch.cmd.endswith(" " + ctx.win(pdf)), f"viewer command line {launch.cmd!r}")
    expect_equal(launch.cwd.rstrip("\\").lower(), ctx.win(main.parent).lower(), "started in WorkDir")
    expect(messages[-1][1].endswith(f" > {ctx.win(viewer)} {ctx.win(pdf)}"), f"log {messages[-1]}")
    expect_equal(answerer.dialogs(), [], "no dialog")
