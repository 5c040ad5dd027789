"""The command's entry: usage dialog, a full run, exit codes and the
instance marker, with the real Pelvane.exe."""

import shutil

from harness import expect, expect_equal, scenario
from harness.errors import HarnessFailure
from pelvane_support import FILE, LOG, USAGE_TEXT, host_folder, report, write


@scenario
def usage_dialog_when_there_is_no_file(ctx):
    host_folder(ctx)
    (ctx.work / "folder").mkdir()
    for args in ([], ["missing.tex", "1", "2"], ["folder"]):
        with ctx.host() as host, ctx.dialogs("yes") as answerer:
            result = ctx.run(ctx.pelvane, args)
            dialog = answerer.wait_dialogs(1)[0]
        expect_equal(result.code, 0, f"exit code for {args}")
        expect_equal((dialog.caption, dialog.text), ("Information", USAGE_TEXT), f"dialog for {args}")
        expect_equal([b.replace("&", "") for b in dialog.buttons], ["Yes"], "one Yes button")
        expect_equal(host.messages(), [], "no report reaches the host")
        expect_equal(result.stderr, b"", "nothing on standard error")


@scenario
def existing_file_runs_to_the_end(ctx):
    host_folder(ctx)
    tex = write(ctx.work / "doc.tex", "\\documentclass{article}\n")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, ["doc.tex", "12", "3"])
        messages = host.messages()
        shown = answerer.dialogs()
    path = ctx.win(tex)
    expect_equal(result.code, 0, "exit code")
    expect_equal(messages, [report(LOG, "Set main project file : " + path), report(FILE, path)],
                 "reports")
    expect_equal(shown, [], "no dialog")


def _probe(ctx, caption="Information"):
    """(whether the marker exists, how many usage dialogs are open), as the
    probe sees them from outside; a probe that did not run fails the
    scenario instead of reading as "no marker"."""
    result = ctx.tool(ctx.standin("mutex_probe"), ["pelvane", caption], ok=(0, 1), record=False)
    out = result.stdout.decode(errors="replace")
    fields = dict(part.split("=", 1) for part in out.split() if "=" in part)
    if fields.get("mutex") not in ("0", "1") or not fields.get("dialogs", "").isdigit() or \
            (fields["mutex"] == "1") != (result.code == 0):
        raise HarnessFailure(f"mutex_probe said {out!r} (code {result.code})")
    return fields["mutex"] == "1", int(fields["dialogs"])


@scenario
def instance_marker_only_under_the_marked_folder(ctx):
    host_folder(ctx)
    for folder, marked in (("DoDuVuViVuV", True), ("plain", False)):
        exe = ctx.work / folder / "Pelvane.exe"
        exe.parent.mkdir()
        shutil.copy(ctx.pelvane, exe)
        pelvane = ctx.start(exe, [])
        # While Pelvane waits on its usage dialog, look from outside.
        ctx.wait_for(lambda: _probe(ctx)[1] >= 1, timeout=30, what="the usage dialog")
        expect_equal(_probe(ctx)[0], marked, f"mutex while running from {folder}")
        with ctx.dialogs("yes") as answerer:
            answerer.wait_dialogs(1)
            expect_equal(pelvane.wait(30), 0, "exit code")
        expect_equal(_probe(ctx)[0], False, f"mutex after the run from {folder}")


@scenario
def second_instance_leaves_the_marker_of_the_first(ctx):
    host_folder(ctx)
    exe = ctx.work / "DODUVUVIVUV" / "Pelvane.exe"
    exe.parent.mkdir()
    shutil.copy(ctx.pelvane, exe)
    first = ctx.start(exe, [])
    ctx.wait_for(lambda: _probe(ctx)[1] >= 1, timeout=30, what="the first usage dialog")
    second = ctx.start(exe, [])
    ctx.wait_for(lambda: _probe(ctx)[1] >= 2, timeout=30, what="the second usage dialog")
    expect(first.running() and second.running(), "both runs wait on their dialogs")
    expect_equal(_probe(ctx)[0], True, "the mutex while both run")
    # The first run ends while the second still waits on its dialog: the
    # marker goes with it, as the second let go of the name at once.
    first.kill()
    ctx.wait_for(lambda: not _probe(ctx)[0], what="the mutex gone with the first run")
    expect(second.running(), "the second run still waits on its dialog")
    with ctx.dialogs("yes") as answerer:
        answerer.wait_dialogs(1)
        expect_equal(second.wait(30), 0, "the second run's exit code")
    expect(not _probe(ctx)[0], "no mutex after both runs")


@scenario(needs_32bit=True)
def reports_cross_between_32_and_64_bit_programs(ctx):
    # The host stand-in is of this run's architecture; the Pelvane.exe of the
    # other one reports to it, so both directions are covered over the runs.
    other = "x86_64" if ctx.arch == "i686" else "i686"
    pelvane = ctx.build_dir / other / "Pelvane.exe"
    host_folder(ctx)
    tex = write(ctx.work / "doc.tex", "% !TEX program = xelatex\n")
    with ctx.host() as host, ctx.dialogs("ok"):
        result = ctx.run(pelvane, ["doc.tex"])
        messages = host.messages()
    expect_equal(result.code, 0, "exit code")
    expect_equal(messages, [report(LOG, "Set main project file : " + ctx.win(tex)),
                            report(30, "Set Compile mode to xelatex using TeXworks Magic words"),
                            report(FILE, ctx.win(tex))], f"reports from the {other} build")
