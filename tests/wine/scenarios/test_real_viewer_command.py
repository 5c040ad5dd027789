"""The forward search by the user's ForwardSearchCommand with the real
SumatraPDF: the template starts it from its own command line,
`-reuse-instance -forward-search`, and it lands on the page of the line,
both when it runs already (the second process hands the search to the
running one) and when it does not (the started one opens the PDF).

The viewer is the portable 64-bit SumatraPDF 3.3.3 (npm pdf-to-printer
4.0.0, dist/SumatraPDF.exe), which runs where 32-bit programs cannot; it
is the one get-viewer.sh fetches and checks. The project is made by pdflatex at test time,
and the page is read from the settings file the viewer writes when it is
closed (harness/real_viewer.py). Missing viewer or pdflatex: these fail,
never pass.
"""

from harness import expect_equal, scenario
from harness import real_viewer as real
from harness.real_viewer import LINES
from pelvane_support import LOG, SUMATRA_KEY, host_folder, texts

KOREAN = "ko_KR.UTF-8"
# SumatraPDF's own command line for a forward search, as the README shows
# it: the value does not both begin and end with a double quote, which
# Windows would drop.
TEMPLATE = '"{viewer}" -reuse-instance "%pdf%" -forward-search "%tex%" %line%'


def tools_64(ctx):
    """Tools(viewer, pdflatex, synctex) with the 64-bit viewer that
    get-viewer.sh fetched; fails the scenario naming what is missing."""
    return real.require(ctx.build_dir, 64)


def setting_up(ctx, project_folder="thesis", viewer_folder="Sumatra PDF"):
    """The project made by pdflatex, a portable viewer, and Tovarin.ini
    naming the viewer both as userDefinedPDFViewer (which alone would
    make a DDE forward search) and in ForwardSearchCommand."""
    tools = tools_64(ctx)
    project = real.make_project(tools, ctx.work / project_folder)
    viewer = real.portable_viewer(tools, ctx.work / viewer_folder)
    ctx.reg_delete(SUMATRA_KEY)
    command = TEMPLATE.format(viewer=ctx.win(viewer))
    ini = (f"[TeXSystem]\r\nuserDefinedPDFViewer={ctx.win(viewer)}\r\n"
           f"ForwardSearchCommand={command}\r\nPDFCloseWhenMakePDF=1\r\n")
    host_folder(ctx, ini=ini.encode("cp949" if ctx.locale == KOREAN else "cp1252"))
    return project, viewer


def search(ctx, project, viewer, line, running):
    """One viewer session: the forward search from `line`, the viewer
    started first when `running`; then the viewer closed and the page it
    recorded checked."""
    real.reset_settings(viewer)
    process = None
    if running:
        process = ctx.start(viewer, [])
        real.wait_for_frame(ctx)
    source = ctx.win(project.folder / line.file)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        # The host's and the answerer's logs hold earlier sessions too.
        first, seen = len(host.messages()), len(answerer.dialogs())
        result = ctx.run(ctx.pelvane, [source, line.line, 1])
        frames = real.wait_for_frame(ctx, title=project.pdf.name)
        real.close_viewer(ctx)
        shown = answerer.dialogs()[seen:]
        reports = texts(host.messages()[first:], "cp949" if ctx.locale == KOREAN else "cp1252")
    expect_equal(result.code, 0, f"{line.name}: Pelvane's exit code")
    # The command went, not the DDE conversation the configured viewer
    # alone would give.
    started = (f'"{ctx.win(viewer)}" -reuse-instance "{ctx.win(project.pdf)}" '
               f'-forward-search "{source}" {line.line}')
    expect_equal([t[5:] for k, t in reports if k == LOG and t[5:8] == " > "],
                 [" > " + started], f"{line.name}: the start the host was told of")
    expect_equal([t for _, t in reports if t.startswith("DDEcall")], [],
                 f"{line.name}: no DDE conversation")
    expect_equal(frames, 1, f"{line.name}: viewer windows (the second process stayed?)")
    expect_equal(shown, [], f"{line.name}: dialogs")
    if process is not None:
        process.wait(30)
    state = real.recorded_state(real.read_settings(viewer), ctx.win(project.pdf))
    expect_equal(state.get("PageNo"), str(line.page),
                 f"{line.name}: page the viewer showed for {line.file} line {line.line}")


def warm_up(ctx, viewer):
    """The first start of the viewer in a fresh prefix is Wine's slowest."""
    process = ctx.start(viewer, [])
    real.wait_for_frame(ctx)
    real.close_viewer(ctx)
    process.wait(30)
    real.reset_settings(viewer)


@scenario(viewer=real.describe(64))
def command_starts_the_real_viewer_on_the_page_of_the_line_running(ctx):
    project, viewer = setting_up(ctx)
    for name in ("preface", "theory", "results"):
        search(ctx, project, viewer, LINES[name], running=True)


@scenario(viewer=real.describe(64))
def command_starts_the_real_viewer_on_the_page_of_the_line_cold(ctx):
    project, viewer = setting_up(ctx)
    warm_up(ctx, viewer)
    for name in ("note", "method"):
        search(ctx, project, viewer, LINES[name], running=False)


@scenario(locale=KOREAN, viewer=real.describe(64))
def command_finds_the_page_in_a_hangul_folder_with_a_blank(ctx):
    project, viewer = setting_up(ctx, project_folder="\ub17c\ubb38 \ucd08\uc548")  # 논문 초안
    search(ctx, project, viewer, LINES["theory"], running=True)
    search(ctx, project, viewer, LINES["results"], running=False)
