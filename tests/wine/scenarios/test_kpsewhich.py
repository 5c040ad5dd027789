"""kpsewhich as installations have it: an answer in pieces or in bulk, a
user who leaves a dialog open while it runs, a kpsewhich that answers only
after the viewer has its command, one that lives on after its answer or
leaves a child holding its output, one that writes without end, a run that
fails while it runs. Its output is read up to a cap, nothing the user waits
for waits on it, and no program started for it is left behind."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, logs, scenario  # noqa: E402
from harness.context import TAG  # noqa: E402
from harness.processes import tagged  # noqa: E402
from pelvane_support import (FILE, LOG, forward_search_project, host_folder, report,  # noqa: E402
                             texts, write)

PATH_VALUE = "c:/texlive/2011/texmf-var/fonts/conf"
PATH_QUERY = "kpsewhich --var-value=FONTCONFIG_PATH"
CAP = 64 * 1024  # what is kept of a lookup's output


def kpsewhich_processes(ctx):
    return tagged(TAG, str(ctx.folder), "kpsewhich")


# STANDIN_KPSE_MODE, more environment, the query, what the lookup collects
CAPTURE_CASES = [
    ("normal", {}, "FONTCONFIG_FILE", b"fonts.conf\r\n"),
    ("slow", {}, "FONTCONFIG_PATH", PATH_VALUE.encode() + b"\r\n"),
    # Past the cap the output is read to its end and dropped.
    ("slow", {"STANDIN_KPSE_LARGE": "1"}, "FONTCONFIG_FILE", b"x" * CAP),
    ("large", {}, "FONTCONFIG_PATH", b"x" * CAP),
    ("nul", {}, "FONTCONFIG_FILE", b"fonts.conf"),  # the rest of the chunk after a NUL goes
    ("nothing", {}, "FONTCONFIG_FILE", b""),
]


@scenario
def kpsewhich_output_is_collected_byte_for_byte(ctx):
    for mode, env, variable, collected in CAPTURE_CASES:
        name = f"{mode} {env} {variable}"
        result = ctx.run(ctx.standin("lookup_driver"), ["capture", f"kpsewhich --var-value={variable}"],
                         env={"STANDIN_KPSE_MODE": mode, **env})
        expect_equal(result.code, 0, f"{name}: exit code")
        expect_equal(result.stdout, collected, f"{name}: the bytes collected")
        expect_equal(result.stderr.split()[0], b"ended=0", f"{name}: not ended")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")


@scenario
def dialog_left_open_past_the_bound_loses_no_lookup(ctx):
    # Tovarin.ini is a folder: "Make Tovarin.ini at" is shown while the
    # lookups run, and answered only after 12 s, past their 10 s bound. They
    # answer 2 s after the dialog is answered, at about 14 s: the bound
    # counts from when the run turns to them, after the dialog is gone.
    folder = host_folder(ctx)
    (folder / "Tovarin.ini").mkdir()
    tex = write(ctx.work / "a.tex", "x")
    shown = "Make Tovarin.ini at " + ctx.win(folder / "Tovarin.ini")
    # (dialogs.log holds the text escaped: its first words are enough.)
    late = {"STANDIN_KPSE_MODE": "after", "STANDIN_KPSE_AFTER": "dialogs.log|text=Make Tovarin.ini",
            "STANDIN_KPSE_AFTER_MS": "60000", "STANDIN_KPSE_DELAY_MS": "2000"}
    with ctx.host() as host, ctx.dialogs("ok", hold_ms=12000) as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"], env=late, timeout=90)
        expect_equal(result.code, 0, "exit code")
        expect_equal([d.text.split("\r\n")[0] for d in answerer.dialogs()], [shown], "the dialog")
        expect_equal(host.messages(), [report(LOG, "Set main project file : " + ctx.win(tex)),
                                       report(FILE, ctx.win(tex))], "no kpsewhich line")
        # The same reading of the settings and the collect, with the values
        # they made; the lookups wait for the second dialog's answer.
        result = ctx.run(ctx.standin("lookup_driver"), ["settings"], timeout=90,
                         env={**late, "STANDIN_KPSE_AFTER_COUNT": "2"})
        expect_equal(answerer.dialogs()[-1].text.split("\r\n")[0], shown, "held again")
    expect_equal(result.stdout, (PATH_VALUE + "/fonts.conf").encode(), "both values read")
    expect_equal(len(logs.kpsewhich_calls(ctx.log_dir)), 4, "two lookups a run")
    expect_equal(sorted(ctx.log_lines("kpsewhich-after.log")),
                 ["FONTCONFIG_FILE answered after the line"] * 2
                 + ["FONTCONFIG_PATH answered after the line"] * 2, "each after its dialog")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")


@scenario
def forward_search_goes_out_before_the_lookups_answer(ctx):
    # Each lookup answers only once the viewer has logged the ForwardSearch
    # execute (it looks for that line for at most the run's 10 s bound): a
    # run that waited for the lookups before its command would wait the
    # whole bound and find them hung.
    main, chapter = forward_search_project(ctx)
    env = {"STANDIN_KPSE_MODE": "after", "STANDIN_KPSE_AFTER": "sumatra.log|exec [ForwardSearch("}
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(chapter), "4", "2"], env=env, timeout=90)
        messages = texts(host.messages())
    expect_equal(result.code, 0, "exit code")
    expect_equal(len(logs.dde_executes(ctx.log_dir)), 1, "the viewer got its command")
    expect_equal([t for _, t in messages if t.startswith("kpsewhich ")], [], "neither ended")
    expect_equal(sorted(ctx.log_lines("kpsewhich-after.log")),
                 ["FONTCONFIG_FILE answered after the line", "FONTCONFIG_PATH answered after the line"],
                 "both answered once the viewer had its command")
    expect_equal(messages[0], (LOG, "Set main project file : " + ctx.win(main)), "binding")
    expect_equal(answerer.dialogs(), [], "no dialog")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")


@scenario
def kpsewhich_that_writes_without_end_is_ended_at_the_bound(ctx):
    # Its output is always there to be read, so no read ever waits: the
    # bound is wall time all the same, and only the cap of it is kept.
    normal = ctx.run(ctx.standin("lookup_driver"), ["capture", PATH_QUERY], timeout=60)
    flood = ctx.run(ctx.standin("lookup_driver"), ["capture", PATH_QUERY], timeout=60,
                    env={"STANDIN_KPSE_MODE": "floods"})
    expect_equal((normal.code, flood.code), (0, 0), "exit codes")
    expect_equal(flood.stderr.split()[0], b"ended=1", "ended at the bound")
    expect_equal(len(flood.stdout), CAP, "what is kept")
    expect(flood.stdout.startswith(b"x-x-x-x-x-"), "its first bytes")

    def peak(result):
        return int(result.stderr.split()[1].split(b"=")[1])

    # A reading that kept it all would hold hundreds of megabytes by then.
    expect(peak(flood) < peak(normal) + 16 * 1024 * 1024,
           f"memory stays small: {peak(flood)} against {peak(normal)} bytes")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="the flooding kpsewhich ended")
    # A whole run: the forward search done, the lookup ended and reported.
    host_folder(ctx)
    tex = write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"], env={"STANDIN_KPSE_MODE": "floods"}, timeout=60)
        expect_equal(result.code, 0, "exit code")
        expect_equal(texts(host.messages()),
                     [(LOG, "Set main project file : " + ctx.win(tex)), (FILE, ctx.win(tex)),
                      (LOG, f"{PATH_QUERY} did not end within 10 s; it was ended and its "
                            "output so far is used")], "reports")
        expect_equal(answerer.dialogs(), [], "no dialog")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="nothing left")


# STANDIN_KPSE_MODE, the line the host gets
LIVES_ON_CASES = [
    # It answers, closes its output and waits for ever: awaited within the
    # bound, then ended.
    ("closes-and-hangs", f"{PATH_QUERY} did not end within 10 s; it was ended and its output is used"),
    # It answers and ends, but a child it started keeps the output open:
    # the child is ended with it.
    ("child-holds", f"{PATH_QUERY} did not end within 10 s; it was ended and its output so far "
                    "is used"),
]


@scenario
def kpsewhich_that_lives_on_is_ended_with_all_it_started(ctx):
    host_folder(ctx)
    tex = write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for mode, line in LIVES_ON_CASES:
            before = len(host.messages())
            result = ctx.run(ctx.pelvane, ["a.tex"], env={"STANDIN_KPSE_MODE": mode}, timeout=90)
            expect_equal(result.code, 0, f"{mode}: exit code")
            expect_equal(texts(host.messages()[before:]),
                         [(LOG, "Set main project file : " + ctx.win(tex)),
                          (FILE, ctx.win(tex)), (LOG, line)], f"{mode}: reports")
            ctx.wait_for(lambda: not kpsewhich_processes(ctx), what=f"{mode}: nothing left")
        expect_equal(answerer.dialogs(), [], "no dialog")
    expect("started early" in ctx.log_lines("kpsewhich-child.log"),
           "the child that holds the output was started by kpsewhich's first code")


@scenario
def kpsewhich_whose_output_ended_at_the_bound_is_not_taken_for_hung(ctx):
    # Its output ends, and the program ends a moment later, when no time is
    # left of the bound: it is seen ended, not ended as one that hangs.
    result = ctx.run(ctx.standin("lookup_driver"), ["await-at-bound", PATH_QUERY],
                     env={"STANDIN_KPSE_MODE": "closes-then-ends"})
    expect_equal((result.code, result.stdout.strip()), (0, b"ended=0"), "seen ended")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="kpsewhich ended")


@scenario
def run_that_fails_while_the_lookups_run_leaves_none_behind(ctx):
    result = ctx.run(ctx.standin("lookup_driver"), ["fail-after-start"],
                     env={"STANDIN_KPSE_MODE": "hang"})
    expect_equal(result.code, 0, "exit code")
    # "left" is counted while the driver still runs: what ended them is the
    # way out of the run, not the driver's end.
    expect_equal(result.stdout.split(), [b"started=2", b"left=0"], "kpsewhich processes")
    # Failing while the starts are still under way: they are waited for,
    # then ended.
    result = ctx.run(ctx.standin("lookup_driver"), ["fail-while-starting"],
                     env={"STANDIN_KPSE_MODE": "hang"})
    expect_equal((result.code, result.stdout.split()), (0, [b"left=0"]), "while starting")


@scenario
def kpsewhich_missing_is_shown_after_the_viewers_command(ctx):
    # Both starts fail: the two messages come once the viewer has its
    # command and the host every report, and nothing comes after them. While
    # the first one is up (held, a user who takes time to read it) the run
    # waits on it: what was done by then was done before it.
    main, chapter = forward_search_project(ctx)
    with ctx.host() as host, ctx.dialogs("ok", layout=True, hold_ms=1500) as answerer:
        run = ctx.start(ctx.pelvane, [ctx.win(chapter), "4", "2"], env={"WINEPATH": None})
        answerer.wait_layouts(1, timeout=60)
        executes = logs.dde_executes(ctx.log_dir)
        seen = texts(host.messages())
        expect_equal(run.wait(60), 0, "exit code")
        shown = answerer.wait_dialogs(2)
        messages = texts(host.messages())
    expect_equal(len(executes), 1, "the viewer had its command before the first message")
    expect_equal([t.split(" ")[0] for _, t in seen[-4:]], ["DDEcall"] * 4,
                 "the host had the DDE reports before the first message")
    expect_equal(messages, seen, "no report after the messages")
    expect_equal(messages[0], (LOG, "Set main project file : " + ctx.win(main)), "binding first")
    expect_equal([d.text for d in shown], ["CreateProcess() failed: 2"] * 2, "once per lookup")


@scenario
def kpsewhich_answering_near_the_bound_and_ending_just_past_it_is_not_hung(ctx):
    # FONTCONFIG_PATH answers 9.3 s into the collect and ends 0.9 s later,
    # past the 10 s bound: it is on its way out, not hung, and its answer is
    # used. FONTCONFIG_FILE answered at once and ended long before: read
    # with no time left, it is used too. Neither is reported.
    host_folder(ctx)
    env = {"STANDIN_KPSE_MODE_FONTCONFIG_PATH": "after",
           "STANDIN_KPSE_AFTER": "lookup_driver.log|collecting",
           "STANDIN_KPSE_DELAY_MS": "9300", "STANDIN_KPSE_LINGER_MS": "900"}
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.standin("lookup_driver"), ["settings"], env=env, timeout=90)
        messages = texts(host.messages())
    expect_equal(result.code, 0, "exit code")
    expect_equal(result.stdout, (PATH_VALUE + "/fonts.conf").encode(), "both answers used")
    expect_equal(messages, [], "no lookup reported as not ending")
    expect_equal(ctx.log_lines("kpsewhich-after.log"), ["FONTCONFIG_PATH answered after the line"],
                 "the first answered once the collect had begun")
    expect_equal(answerer.dialogs(), [], "no dialog")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")


@scenario
def second_lookup_has_only_what_is_left_of_the_one_bound(ctx):
    # FONTCONFIG_PATH answers 6 s after its start, FONTCONFIG_FILE 13 s after
    # its start: past the bound the two share (10 s from the collect, which
    # begins as the run's work is done), though within 10 s of the moment
    # the run turns to it. It is ended and reported, the first one's answer
    # used.
    host_folder(ctx)
    tex = write(ctx.work / "a.tex", "x")
    env = {"STANDIN_KPSE_MODE": "late", "STANDIN_KPSE_DELAY_MS_FONTCONFIG_PATH": "6000",
           "STANDIN_KPSE_DELAY_MS_FONTCONFIG_FILE": "13000"}
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"], env=env, timeout=90)
        messages = texts(host.messages())
    expect_equal(result.code, 0, "exit code")
    expect_equal(messages, [(LOG, "Set main project file : " + ctx.win(tex)), (FILE, ctx.win(tex)),
                            (LOG, "kpsewhich --var-value=FONTCONFIG_FILE did not end within 10 s; "
                                  "it was ended and its output so far is used")], "reports")
    expect_equal(answerer.dialogs(), [], "no dialog")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")


@scenario
def each_object_in_one_process_has_its_own_bound(ctx):
    # A host that links the project object makes a second one 11 s after
    # the first one's collect: its lookups, which answer 2 s after their
    # start, are given their own 10 s, not what the first left.
    host_folder(ctx)
    env = {"STANDIN_KPSE_MODE": "late", "STANDIN_KPSE_DELAY_MS": "2000"}
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.standin("lookup_driver"), ["two-objects"], env=env, timeout=120)
        messages = texts(host.messages())
    expect_equal(result.code, 0, "exit code")
    located = (PATH_VALUE + "/fonts.conf").encode()
    expect_equal(result.stdout.split(b"\n")[:2], [located, located], "both objects' answers")
    expect_equal(messages, [], "no lookup reported as not ending")
    expect_equal(len(logs.kpsewhich_calls(ctx.log_dir)), 4, "two lookups per object")
    expect_equal(answerer.dialogs(), [], "no dialog")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")
