"""DDE conversations that cannot hang the run, end to end: windows that stop
handling their messages and servers that hang, beside a live viewer that
must still get its command, or as the viewer itself, for the forward search,
the Adobe view and the Adobe close. Every run must end within the
conversation's bound (10 s) and what Pelvane needs besides it."""

from harness import expect, expect_equal, logs, scenario
from harness.context import TAG
from harness.processes import kill_and_wait, tagged
from pelvane_support import (ACROBAT_VERSION_KEY, FILE, LOG, PDF_ASSOCIATION_KEY, host_folder,
                             nothing_installed, texts, viewer_ini, write)

# The conversation's bound, and the wait for a whole run: the bound, then
# Pelvane's own start, binding and reports on a machine shared with others.
# Without a bound the run waits for ever.
BOUND_S = 10
RUN_WITHIN_S = BOUND_S + 12
DEFAULT_INI = "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"


def project(ctx, name):
    """thesis.tex in its own folder with a chapter bound to it, its PDF and,
    made after it, the SyncTeX file the run looks for beside it (its content
    is the viewer's business), so that the reports end with the DDE ones."""
    main = write(ctx.work / name / "thesis.tex", "\\documentclass{book}\n")
    chapter = write(ctx.work / name / "ch" / "intro.tex", "% !TEX root = ../thesis.tex\n")
    write(ctx.work / name / "thesis.pdf", "%PDF-1.4\n")
    write(ctx.work / name / "thesis.synctex.gz", "")
    return main, chapter


def search_command(ctx, main, line, column):
    pdf = ctx.win(main)[:-4] + ".pdf"
    return f'[ForwardSearch("{pdf}","ch/intro.tex",{line},{column},0,1)]'


def search_reports(command):
    return [(LOG, "DDEcall " + command), (LOG, "DDEcall topic control"),
            (LOG, "DDEcall service SUMATRA"), (LOG, "DDEcall serviceApplication sumatrapdf.exe")]


def adobe_macro(pdf, close=False):
    return f"[DocOpen({pdf})][{'DocClose' if close else 'FileOpen'}({pdf})]"


def binding_first(ctx, main, messages, what):
    expect_equal(messages[:2], [(LOG, "Set main project file : " + ctx.win(main)),
                                (FILE, ctx.win(main))], f"{what}: binding reports")
    return messages[2:]


def stops_before(ctx, main):
    """Stops handling messages once the host has Pelvane's first report for
    `main`: a moment before the run's initiate, long before the system
    would count it as hung."""
    report = ("Set main project file : " + ctx.win(main)).encode("cp1252").hex()
    return {"STANDIN_DDE_HANG_WHEN": "host.log|" + report}


def end_all(ctx, *exes):
    for exe in exes:
        kill_and_wait(tagged(TAG, str(ctx.folder), exe))


# Beside a live SumatraPDF: the stuck one's program, arguments, environment
# (given `main`), and the line its log must hold afterwards
STUCK_BESIDE_LIVE = [
    ("a window that stops just before the initiate", "acrobat",
     ["--name", "stuck", "--service", "Other"], stops_before, "stopped"),
    ("a window that hangs while handling the initiate", "acrobat",
     ["--name", "stuck", "--service", "Other"],
     lambda ctx, main: {"STANDIN_DDE_MODE": "hang-initiate"},
     "initiate service=SUMATRA topic=control hanging"),
    ("a server that acknowledges any initiate, then hangs", "acrobat",
     ["--name", "stuck", "--service", "Other"],
     lambda ctx, main: {"STANDIN_DDE_MODE": "ack-any-hang"},
     "initiate service=SUMATRA topic=control accepted"),
    ("a SumatraPDF busy for longer than the bound", "SumatraPDF", ["--name", "stuck"],
     lambda ctx, main: {"STANDIN_DDE_MODE": "slow", "STANDIN_DDE_SLOW_MS": "30000"},
     "initiate service=SUMATRA topic=control slow"),
]


@scenario
def live_viewer_gets_the_command_beside_a_stuck_window(ctx):
    stuck_beside_live(ctx, STUCK_BESIDE_LIVE)


def stuck_beside_live(ctx, cases):
    nothing_installed(ctx)
    host_folder(ctx, ini=viewer_ini(r"C:\Program Files\SumatraPDF\SumatraPDF.exe"))
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for index, (name, exe, args, env, stuck_line) in enumerate(cases):
            main, chapter = project(ctx, f"thesis{index}")
            ctx.start(ctx.standin(exe), args, env=env(ctx, main), ready="stuck")
            ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
            first = len(host.messages())
            before = len(logs.dde_executes(ctx.log_dir))
            stuck_before = len(logs.dde_events(ctx.log_dir, "stuck"))
            result = ctx.run(ctx.pelvane, [ctx.win(chapter), str(index + 1), "2"],
                             timeout=RUN_WITHIN_S)
            sent = search_command(ctx, main, index + 1, 2)
            expect_equal(result.code, 0, f"{name}: exit code")
            expect_equal(logs.dde_executes(ctx.log_dir)[before:], [sent],
                         f"{name}: the live viewer's command")
            reports = binding_first(ctx, main, texts(host.messages()[first:]), name)
            expect_equal(reports, search_reports(sent), f"{name}: the four DDE reports")
            stuck = logs.dde_events(ctx.log_dir, "stuck")[stuck_before:]
            expect(stuck_line in stuck, f"{name}: the stuck one's log {stuck}")
            expect(not [e for e in stuck if e.startswith("exec ")], f"{name}: no command there")
            end_all(ctx, "acrobat.exe", "sumatrapdf.exe")
        expect_equal(answerer.dialogs(), [], "no dialog")


def running(mode):
    """A SumatraPDF that is running when the run begins, in `mode`."""
    def start(ctx):
        ctx.start(ctx.standin("SumatraPDF"), [], env={"STANDIN_DDE_MODE": mode}, ready="sumatra")
        return {}
    return start


def busy_and_started_busy(ctx):
    env = {"STANDIN_DDE_MODE": "slow", "STANDIN_DDE_SLOW_MS": "30000"}
    ctx.start(ctx.standin("SumatraPDF"), [], env=env, ready="sumatra")
    return env  # the one the run starts (found on the path) is just as busy


def started_then_hangs(ctx):
    return {"STANDIN_DDE_MODE": "hang-registered", "STANDIN_DDE_REGISTER_AFTER_MS": "300"}


CANNOT = ["Cannot connect to sumatraPDF"]
# The viewer itself hung: how it is brought about (returns the run's own
# environment), whether the command goes out (the four reports) or the
# error dialog comes, the viewer's log lines that must be there, and how
# many viewers the run started
HUNG_VIEWER = [
    ("acknowledges, then hangs", running("ack-hang"), True,
     ["initiate service=SUMATRA topic=control accepted"], 0),
    ("hangs in its execute", running("hang-execute"), True, ["exec {sent}"], 0),
    ("busy beyond the bound, and the one started just as busy", busy_and_started_busy, False,
     ["initiate service=SUMATRA topic=control slow"], 1),
    ("started by the run, registers, then hangs", started_then_hangs, False, ["registered"], 1),
]


def viewer_starts(ctx):
    return [e for e in logs.dde_events(ctx.log_dir) if e.startswith("start ")
            and "--name" not in e]


@scenario
def hung_viewer_ends_the_run_within_the_bound(ctx):
    hung_viewer(ctx, HUNG_VIEWER)


def hung_viewer(ctx, cases):
    nothing_installed(ctx)
    host_folder(ctx, ini=viewer_ini(r"C:\Program Files\SumatraPDF\SumatraPDF.exe"))
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for index, (name, prepare, reached, lines, started) in enumerate(cases):
            main, chapter = project(ctx, f"hung{index}")
            events_before = len(logs.dde_events(ctx.log_dir))
            env = prepare(ctx)
            starts_before = len(viewer_starts(ctx))
            first, seen = len(host.messages()), len(answerer.dialogs())
            result = ctx.run(ctx.pelvane, [ctx.win(chapter), "4", "1"], env=env,
                             timeout=RUN_WITHIN_S)
            sent = search_command(ctx, main, 4, 1)
            expect_equal(result.code, 0, f"{name}: exit code")
            reports = binding_first(ctx, main, texts(host.messages()[first:]), name)
            if reached:
                expect_equal(reports, search_reports(sent), f"{name}: the four DDE reports")
                expect_equal(answerer.dialogs()[seen:], [], f"{name}: no dialog")
            else:
                shown = answerer.wait_dialogs(seen + 1)[seen:]
                expect_equal([d.text for d in shown], CANNOT, f"{name}: the error dialog")
                expect_equal(reports, [], f"{name}: no DDE report")
            for line in lines:
                line = line.format(sent=sent)
                ctx.wait_for(lambda: line in logs.dde_events(ctx.log_dir)[events_before:],
                             what=f"{name}: {line!r} in the viewer's log")
            expect_equal(len(viewer_starts(ctx)) - starts_before, started,
                         f"{name}: viewers the run started")
            end_all(ctx, "sumatrapdf.exe")


def adobe_setup(ctx):
    ctx.reg_delete(ACROBAT_VERSION_KEY)  # the service is then AcroviewR0
    ctx.reg_delete(PDF_ASSOCIATION_KEY)  # and nothing is started for it
    host_folder(ctx, ini=DEFAULT_INI)


def acrobat(ctx, mode=None, env=None):
    env = dict(env or {})
    if mode:
        env["STANDIN_DDE_MODE"] = mode
    ctx.start(ctx.standin("acrobat"), ["--service", "AcroviewR0"], env=env, ready="acrobat")


# The Adobe view by Pelvane (action 2) and the close by the action driver
# (action 3): the Acrobat stand-in's mode and what else is on the desktop,
# the action, whether the macro reaches Acrobat, and the one report
ADOBE_CASES = [
    ("live Acrobat beside a window hanging in the initiate", None, "hang-initiate", 2, True),
    ("live Acrobat beside a window that stops just before", None, "stops-before", 2, True),
    ("Acrobat acknowledges, then hangs", "ack-hang", None, 2, False),
    ("Acrobat busy beyond the bound", "slow", None, 2, None),
    ("closing in an Acrobat that hangs in its execute", "hang-execute", None, 3, True),
]


@scenario
def adobe_conversation_is_bounded_too(ctx):
    adobe_conversations(ctx, ADOBE_CASES)


def adobe_conversations(ctx, cases):
    adobe_setup(ctx)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for index, (name, mode, beside, action, executes) in enumerate(cases):
            main, _ = project(ctx, f"adobe{index}")
            pdf = ctx.win(main.with_suffix(".pdf"))
            if beside:
                env = (stops_before(ctx, main) if beside == "stops-before"
                       else {"STANDIN_DDE_MODE": beside})
                ctx.start(ctx.standin("SumatraPDF"), ["--name", "stuck", "--service", "Other"],
                          env=env, ready="stuck")
            acrobat(ctx, mode, {"STANDIN_DDE_SLOW_MS": "30000"})
            first = len(host.messages())
            before = len(logs.dde_executes(ctx.log_dir, "acrobat"))
            if action == 2:
                result = ctx.run(ctx.pelvane, [ctx.win(main)], timeout=RUN_WITHIN_S)
            else:
                result = ctx.run(ctx.standin("action_driver"), [ctx.win(main), "3"],
                                 timeout=RUN_WITHIN_S)
            expect_equal(result.code, 0, f"{name}: exit code")
            macro = adobe_macro(pdf, close=action == 3)
            if executes is not None:
                if executes:
                    ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir, "acrobat")[before:],
                                 what=f"{name}: the macro at Acrobat")
                expect_equal(logs.dde_executes(ctx.log_dir, "acrobat")[before:],
                             [macro] if executes else [], f"{name}: what Acrobat received")
            reports = binding_first(ctx, main, texts(host.messages()[first:]), name)
            expect_equal(reports, [(LOG, "DDEcall acroview, control " + macro)
                                   if executes is not None else
                                   (LOG, "DDEcall Cannot connect to Adobe")], f"{name}: report")
            end_all(ctx, "acrobat.exe", "sumatrapdf.exe")
    expect_equal(answerer.dialogs(), [], "no dialog")
