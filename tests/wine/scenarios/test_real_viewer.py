"""The forward search with the real SumatraPDF: that it lands on the page of
the source line, where the stand-in scenarios check the exact bytes.

The project is made by pdflatex at test time; the viewers are the real
SumatraPDF 3.3.3 for x86-64 and the portable 32-bit 3.4.6
(scripts/get-viewer.sh). Each forward search is one viewer session,
checked by the file and page the viewer recorded when it was closed
(harness/real_viewer.py).

Each scenario runs once per viewer and build: the x86_64 build with the
64-bit viewer runs on every machine; the 32-bit viewer, and the i686 build
with either viewer (the crossings among them), need a machine that runs
32-bit programs and are skipped elsewhere, with the reason. None of them
passes when its viewer or pdflatex is missing: it fails and says why.
"""

import shutil

from harness import expect, expect_equal, scenario
from harness import real_viewer as real
from harness.real_viewer import FRAME_CLASS, LINES
from pelvane_support import host_folder, viewer_ini

KOREAN = "ko_KR.UTF-8"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SumatraPDF"


def each_viewer(locale=None):
    """Registers the scenario `f(ctx, bits)` once per real viewer, named
    <name>_<bits>bit_viewer: the 32-bit one needs a machine that runs 32-bit
    programs whatever the build under test."""
    def mark(f):
        for bits in sorted(real.VIEWERS, reverse=True):
            def run(ctx, f=f, bits=bits):
                return f(ctx, bits)
            run.__name__ = f"{f.__name__}_{bits}bit_viewer"
            needs = f"the real {real.describe(bits)}, a 32-bit program" if bits == 32 else False
            scenario(run, locale=locale, needs_32bit=needs, viewer=real.describe(bits))
        return f
    return mark


def command(ctx, project, line, focus=1):
    pdf = ctx.win(project.pdf)
    return f'[ForwardSearch("{pdf}","{line.file}",{line.line},1,0,{focus})]'


def setting_up(ctx, bits, project_folder="thesis", viewer_folder="viewer", configured=None,
               ini=None):
    """The tools, the project made by pdflatex, a portable viewer of `bits`,
    and the host's Tovarin.ini naming that viewer by its full path (or
    `configured`, when given); `ini(viewer)`, when given, makes the whole
    Tovarin.ini instead. Also used by test_real_viewer_command.py."""
    tools = real.require(ctx.build_dir, bits)
    project = real.make_project(tools, ctx.work / project_folder)
    viewer = real.portable_viewer(tools, ctx.work / viewer_folder)
    host_folder(ctx, ini=ini(viewer) if ini else viewer_ini(configured or ctx.win(viewer)))
    return project, viewer


def warm_up(ctx, viewer, settings=None):
    """Starts the viewer once and closes it: the first start of a program
    in a fresh prefix can outlast the time Pelvane gives a viewer it
    started to answer, and that is Wine's cost, not the one under test."""
    real.reset_settings(viewer, settings)
    process = ctx.start(viewer, [])
    real.wait_for_frame(ctx)
    real.close_viewer(ctx)
    process.wait(30)


def search(ctx, project, viewer, line, running, env=None, settings=None, focus=1):
    """One session: the forward search from `line` (with the viewer started
    first when `running`, else left to Pelvane to start), then the viewer
    closed. Returns (the settings it wrote, the state it recorded for the
    PDF, the host's messages of this run); checks Pelvane's exit code,
    one viewer, no dialog, the page, and for a viewer we started that
    prints what it handles, the command it received. `settings`: the folder
    of the viewer's settings when not beside it."""
    real.reset_settings(viewer, settings)
    process = None
    if running:
        process = ctx.start(viewer, [])
        real.wait_for_frame(ctx)
    source = project.folder / line.file
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        # The host's and the answerer's logs hold earlier runs too.
        first, seen = len(host.messages()), len(answerer.dialogs())
        result = ctx.run(ctx.pelvane, [ctx.win(source), line.line, 1], env=env)
        # Once the title names the PDF the viewer has taken the command,
        # and a WM_CLOSE posted now is handled after the forward search.
        frames = real.wait_for_frame(ctx, title=project.pdf.name)
        real.close_viewer(ctx)
        shown = answerer.dialogs()[seen:]
        messages = host.messages()[first:]
    expect_equal(result.code, 0, f"{line.name}: Pelvane's exit code")
    expect_equal(frames, 1, f"{line.name}: viewer windows (a second one was started?)")
    expect_equal(shown, [], f"{line.name}: dialogs")
    if process is not None:
        process.wait(30)
        if real.prints_dde(viewer):
            received = real.dde_commands(process.stdout())
            sent = command(ctx, project, line, focus)
            if sent.isascii():
                expect_equal(received, [sent], f"{line.name}: what the viewer received")
            else:
                # Its output's encoding of other characters is its own; the
                # path it opened is checked below, in its UTF-8 settings.
                tail = sent[sent.index('","'):]
                expect(len(received) == 1 and received[0].endswith(tail),
                       f"{line.name}: the viewer received {received}, expected one ending {tail}")
    recorded = real.read_settings(viewer, settings)
    state = real.recorded_state(recorded, ctx.win(project.pdf))
    expect_equal(state.get("PageNo"), str(line.page),
                 f"{line.name}: page the viewer showed for {line.file} line {line.line}")
    return recorded, state, messages


@each_viewer()
def real_viewer_running_lands_on_the_page_of_each_line(ctx, bits):
    project, viewer = setting_up(ctx, bits)
    for name in ("preface", "theory", "method", "results"):
        search(ctx, project, viewer, LINES[name], running=True)


@each_viewer()
def real_viewer_asked_to_leave_the_focus_still_lands_on_the_page(ctx, bits):
    # ForwardSearchSetFocus=0: the command's last argument is 0, and the
    # viewer still shows the line's page.
    project, viewer = setting_up(
        ctx, bits, ini=lambda exe: viewer_ini(ctx.win(exe)) + "ForwardSearchSetFocus=0\r\n")
    for name in ("theory", "results"):
        search(ctx, project, viewer, LINES[name], running=True, focus=0)


@each_viewer()
def real_viewer_started_by_the_forward_search_lands_on_the_page(ctx, bits):
    project, viewer = setting_up(ctx, bits, viewer_folder="Sumatra PDF")
    warm_up(ctx, viewer)
    for name in ("note", "results"):
        search(ctx, project, viewer, LINES[name], running=False)


@each_viewer()
def real_viewer_started_from_an_all_users_install(ctx, bits):
    # Installed for all users in the registry view of its own bitness (the
    # 64-bit one for today's download, which the i686 build reads only by
    # asking for it), and a viewer setting that names no file. Installed,
    # the viewer keeps its settings in the user's profile, not beside it.
    project, viewer = setting_up(ctx, bits, viewer_folder="Program Files/SumatraPDF",
                                 configured="SumatraPDF")
    real.settings_path(viewer).unlink()
    ctx.reg_add(UNINSTALL_KEY, "InstallLocation", ctx.win(viewer.parent), view=str(bits))
    settings = real.installed_settings_folder(ctx)
    try:
        warm_up(ctx, viewer, settings)
        search(ctx, project, viewer, LINES["theory"], running=False, settings=settings)
    finally:
        shutil.rmtree(settings, ignore_errors=True)
    expect(not real.settings_path(viewer).exists(),
           "the installed viewer kept its settings beside it, as a portable one")


@each_viewer(locale=KOREAN)
def real_viewer_finds_the_page_in_a_hangul_folder_with_a_blank(ctx, bits):
    project, viewer = setting_up(ctx, bits, project_folder="\ub17c\ubb38 \ucd08\uc548")  # 논문 초안
    for name in ("theory", "results"):
        search(ctx, project, viewer, LINES[name], running=True)


@each_viewer()
def real_viewer_started_with_texedit_records_the_inverse_search(ctx, bits):
    project, viewer = setting_up(ctx, bits, viewer_folder="Sumatra PDF")
    warm_up(ctx, viewer)
    texedit = '"C:\\Program Files\\Tovarin\\Tovarin.exe" -l %d "%s"'
    settings, _, _ = search(ctx, project, viewer, LINES["method"], running=False,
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
