"""The forward search with the real SumatraPDF: that it lands on the page of
the source line, where the stand-in scenarios check the exact bytes.

The project is made by pdflatex at test time; the viewer is the portable
32-bit SumatraPDF (scripts/get-viewer.sh). Each forward search is one viewer
session, checked by the file and page the viewer recorded when it was closed
(harness/real_viewer.py). The viewer is a 32-bit program whatever the build
under test: every one of these needs a machine that runs 32-bit programs,
and fails, never passes, when the viewer or pdflatex is missing.
"""

from harness import expect, expect_equal, scenario
from harness import real_viewer as real
from harness.real_viewer import FRAME_CLASS, LINES
from pelvane_support import host_folder, viewer_ini

KOREAN = "ko_KR.UTF-8"
NEEDS_32BIT = "the real SumatraPDF, a 32-bit program"


def command(ctx, project, line):
    pdf = ctx.win(project.pdf)
    return f'[ForwardSearch("{pdf}","{line.file}",{line.line},1,0,1)]'


def setting_up(ctx, project_folder="thesis", viewer_folder="viewer"):
    """The tools, the project made by pdflatex, a portable viewer, and the
    host's Tovarin.ini naming that viewer by its full path."""
    tools = real.require(ctx.build_dir)
    project = real.make_project(tools, ctx.work / project_folder)
    viewer = real.portable_viewer(tools, ctx.work / viewer_folder)
    host_folder(ctx, ini=viewer_ini(ctx.win(viewer)))
    return project, viewer


def warm_up(ctx, viewer):
    """Starts the viewer once and closes it: the first start of a 32-bit
    program in a fresh prefix can outlast the time Pelvane gives a viewer it
    started to answer, and that is Wine's cost, not the one under test."""
    process = ctx.start(viewer, [])
    real.wait_for_frame(ctx)
    real.close_viewer(ctx)
    process.wait(30)
    real.reset_settings(viewer)


def search(ctx, project, viewer, line, running, env=None):
    """One session: the forward search from `line` (with the viewer started
    first when `running`, else left to Pelvane to start), then the viewer
    closed. Returns (the settings it wrote, the state it recorded for the
    PDF); checks Pelvane's exit code, one viewer, no dialog, and for a
    viewer we started, the command it received."""
    real.reset_settings(viewer)
    process = None
    if running:
        process = ctx.start(viewer, [])
        real.wait_for_frame(ctx)
    source = project.folder / line.file
    with ctx.host(), ctx.dialogs("ok") as answerer:
        result = ctx.run(ctx.pelvane, [ctx.win(source), line.line, 1], env=env)
        # Once the title names the PDF the viewer has taken the command,
        # and a WM_CLOSE posted now is handled after the forward search.
        frames = real.wait_for_frame(ctx, title=project.pdf.name)
        real.close_viewer(ctx)
        shown = answerer.dialogs()
    expect_equal(result.code, 0, f"{line.name}: Pelvane's exit code")
    expect_equal(frames, 1, f"{line.name}: viewer windows (a second one was started?)")
    expect_equal(shown, [], f"{line.name}: dialogs")
    if process is not None:
        process.wait(30)
        received = real.dde_commands(process.stdout())
        sent = command(ctx, project, line)
        if sent.isascii():
            expect_equal(received, [sent], f"{line.name}: what the viewer received")
        else:
            # Its output's encoding of other characters is its own; the
            # path it opened is checked below, in its UTF-8 settings.
            tail = sent[sent.index('","'):]
            expect(len(received) == 1 and received[0].endswith(tail),
                   f"{line.name}: the viewer received {received}, expected one ending {tail}")
    settings = real.read_settings(viewer)
    state = real.recorded_state(settings, ctx.win(project.pdf))
    expect_equal(state.get("PageNo"), str(line.page),
                 f"{line.name}: page the viewer showed for {line.file} line {line.line}")
    return settings, state


@scenario(needs_32bit=NEEDS_32BIT)
def real_viewer_running_lands_on_the_page_of_each_line(ctx):
    project, viewer = setting_up(ctx)
    for name in ("preface", "theory", "method", "results"):
        search(ctx, project, viewer, LINES[name], running=True)


@scenario(needs_32bit=NEEDS_32BIT)
def real_viewer_started_by_the_forward_search_lands_on_the_page(ctx):
    project, viewer = setting_up(ctx, viewer_folder="Sumatra PDF")
    warm_up(ctx, viewer)
    for name in ("note", "results"):
        search(ctx, project, viewer, LINES[name], running=False)


@scenario(needs_32bit=NEEDS_32BIT, locale=KOREAN)
def real_viewer_finds_the_page_in_a_hangul_folder_with_a_blank(ctx):
    project, viewer = setting_up(ctx, project_folder="\ub17c\ubb38 \ucd08\uc548")  # 논문 초안
    for name in ("theory", "results"):
        search(ctx, project, viewer, LINES[name], running=True)


@scenario(needs_32bit=NEEDS_32BIT)
def real_viewer_started_with_texedit_records_the_inverse_search(ctx):
    project, viewer = setting_up(ctx, viewer_folder="Sumatra PDF")
    warm_up(ctx, viewer)
    texedit = '"C:\\Program Files\\Tovarin\\Tovarin.exe" -l %d "%s"'
    settings, _ = search(ctx, project, viewer, LINES["method"], running=False,
                         env={"TEXEDIT": texedit})
    expect_equal(settings.get("InverseSearchCmdLine"),
                 '"C:\\Program Files\\Tovarin\\Tovarin.exe" -l %l "%f"',
                 "the inverse search the viewer recorded")


@scenario
def window_tool_finds_closes_and_waits_for_the_program(ctx):
    # windowclass.exe closes the real viewer; here it meets the stand-ins.
    tool = ctx.standin("windowclass")
    expect_equal(ctx.run(tool, ["PelvaneNoSuchClass", "--timeout", 200]).code, 1, "no window")
    viewer = ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    found = ctx.run(tool, [FRAME_CLASS])
    expect_equal((found.code, found.stdout.strip()), (0, b"windows=1"), "found by class")
    expect_equal(ctx.run(tool, [FRAME_CLASS, "--title", "SUMATRA"]).code, 0, "title, any case")
    expect_equal(ctx.run(tool, [FRAME_CLASS, "--title", "thesis.pdf", "--timeout", 300]).code, 1,
                 "a title it does not hold")
    expect_equal(ctx.run(tool, [FRAME_CLASS, "--close"]).code, 0, "closed")
    viewer.wait(15)

    # A program busy when told to close is waited for until it has ended.
    frame = "TovarinStandInFrame"
    with ctx.host(args=("--busy-on", 0, "--busy-ms", 2000)) as host:
        ctx.run(ctx.standin("copydata"), [host.title, 10, "x", "--timeout", 100])
        ctx.wait_for(lambda: "busy" in ctx.log_lines("host.log"), what="the host busy")
        expect_equal(ctx.run(tool, [frame, "--close", "--timeout", 20000]).code, 0, "busy host")
        expect("exit" in ctx.log_lines("host.log"), "the tool returned before the program ended")
    # One that never ends is reported.
    with ctx.host(args=("--hang-after", 0)) as host:
        ctx.run(ctx.standin("copydata"), [host.title, 10, "x", "--timeout", 100])
        ctx.wait_for(lambda: host.hung_on(), what="the host hung")
        expect_equal(ctx.run(tool, [frame, "--close", "--timeout", 500]).code, 2, "hung host")
