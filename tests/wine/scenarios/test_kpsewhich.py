"""kpsewhich as installations have it: an answer in pieces or in bulk, a
user who leaves a dialog open while it runs, a kpsewhich that lives on
after its answer or leaves a child holding its output, a run that fails
while it runs. Its output is read whole, and no program started for it
is left behind."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, logs, scenario  # noqa: E402
from harness.context import TAG  # noqa: E402
from harness.processes import tagged  # noqa: E402
from pelvane_support import FILE, LOG, host_folder, report, texts, write  # noqa: E402

PATH_VALUE = "c:/texlive/2011/texmf-var/fonts/conf"
PATH_QUERY = "kpsewhich --var-value=FONTCONFIG_PATH"


def kpsewhich_processes(ctx):
    return tagged(TAG, str(ctx.folder), "kpsewhich")


# STANDIN_KPSE_MODE, more environment, the query, what the lookup collects
CAPTURE_CASES = [
    ("normal", {}, "FONTCONFIG_FILE", b"fonts.conf\r\n"),
    ("slow", {}, "FONTCONFIG_PATH", PATH_VALUE.encode() + b"\r\n"),
    ("slow", {"STANDIN_KPSE_LARGE": "1"}, "FONTCONFIG_FILE", b"x" * 100000 + b"fonts.conf\r\n"),
    ("large", {}, "FONTCONFIG_PATH", b"x" * 100000 + PATH_VALUE.encode() + b"\r\n"),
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
        expect_equal(result.stderr.strip(), b"ended=0", f"{name}: not ended")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")


@scenario
def dialog_left_open_past_the_bound_loses_no_lookup(ctx):
    # Tovarin.ini is a folder: "Make Tovarin.ini at" is shown while the
    # lookups run, and answered only after 12 s, past their 10 s bound. They
    # answered at once: the wait for them starts when the dialog is gone.
    folder = host_folder(ctx)
    (folder / "Tovarin.ini").mkdir()
    tex = write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok", hold_ms=12000) as answerer:
        result = ctx.run(ctx.pelvane, ["a.tex"], timeout=90)
        expect_equal(result.code, 0, "exit code")
        expect_equal([d.text.split("\r\n")[0] for d in answerer.dialogs()],
                     ["Make Tovarin.ini at " + ctx.win(folder / "Tovarin.ini")], "the dialog")
        expect_equal(host.messages(), [report(LOG, "Set main project file : " + ctx.win(tex)),
                                       report(FILE, ctx.win(tex))], "no kpsewhich line")
        # The same first reading of the settings, with the values it made.
        result = ctx.run(ctx.standin("lookup_driver"), ["settings"], timeout=90)
        expect_equal(answerer.dialogs()[-1].text.split("\r\n")[0],
                     "Make Tovarin.ini at " + ctx.win(folder / "Tovarin.ini"), "held again")
    expect_equal(result.stdout, (PATH_VALUE + "/fonts.conf").encode(), "both values read")
    expect_equal(len(logs.kpsewhich_calls(ctx.log_dir)), 4, "two lookups a run")
    ctx.wait_for(lambda: not kpsewhich_processes(ctx), what="every kpsewhich ended")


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
                         [(LOG, line), (LOG, "Set main project file : " + ctx.win(tex)),
                          (FILE, ctx.win(tex))], f"{mode}: reports")
            ctx.wait_for(lambda: not kpsewhich_processes(ctx), what=f"{mode}: nothing left")
        expect_equal(answerer.dialogs(), [], "no dialog")
    expect(ctx.log_lines("kpsewhich-child.log"), "the child that holds the output was started")


@scenario
def run_that_fails_while_the_lookups_run_leaves_none_behind(ctx):
    result = ctx.run(ctx.standin("lookup_driver"), ["fail-after-start"],
                     env={"STANDIN_KPSE_MODE": "hang"})
    expect_equal(result.code, 0, "exit code")
    # "left" is counted while the driver still runs: what ended them is the
    # way out of the run, not the driver's end.
    expect_equal(result.stdout.split(), [b"started=2", b"left=0"], "kpsewhich processes")
