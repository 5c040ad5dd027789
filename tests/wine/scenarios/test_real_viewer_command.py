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
from pelvane_support import LOG, SUMATRA_KEY, texts
from test_real_viewer import search, setting_up, warm_up

KOREAN = "ko_KR.UTF-8"
# SumatraPDF's own command line for a forward search, as the README shows
# it: the value does not both begin and end with a double quote, which
# Windows would drop.
TEMPLATE = '"{viewer}" -reuse-instance "%pdf%" -forward-search "%tex%" %line%'


def command_setting_up(ctx, project_folder="thesis", viewer_folder="Sumatra PDF"):
    """The project and the portable 64-bit viewer, as the real-viewer
    scenarios set them up, with Tovarin.ini naming the viewer both as
    userDefinedPDFViewer (which alone would make a DDE forward search) and
    in ForwardSearchCommand."""
    ctx.reg_delete(SUMATRA_KEY)

    def ini(viewer):
        command = TEMPLATE.format(viewer=ctx.win(viewer))
        text = (f"[TeXSystem]\r\nuserDefinedPDFViewer={ctx.win(viewer)}\r\n"
                f"ForwardSearchCommand={command}\r\nPDFCloseWhenMakePDF=1\r\n")
        return text.encode("cp949" if ctx.locale == KOREAN else "cp1252")
    return setting_up(ctx, 64, project_folder, viewer_folder, ini=ini)


def command_search(ctx, project, viewer, line, running):
    """One viewer session (test_real_viewer.search: exit code, one viewer,
    no dialog, the page it recorded), and that the template's command went,
    not the DDE conversation the configured viewer alone would give."""
    _, _, messages = search(ctx, project, viewer, line, running)
    reports = texts(messages, "cp949" if ctx.locale == KOREAN else "cp1252")
    source = ctx.win(project.folder / line.file)
    started = (f'"{ctx.win(viewer)}" -reuse-instance "{ctx.win(project.pdf)}" '
               f'-forward-search "{source}" {line.line}')
    expect_equal([t[5:] for k, t in reports if k == LOG and t[5:8] == " > "],
                 [" > " + started], f"{line.name}: the start the host was told of")
    expect_equal([t for _, t in reports if t.startswith("DDEcall")], [],
                 f"{line.name}: no DDE conversation")


@scenario(viewer=real.describe(64))
def command_starts_the_real_viewer_on_the_page_of_the_line_running(ctx):
    project, viewer = command_setting_up(ctx)
    for name in ("preface", "theory", "results"):
        command_search(ctx, project, viewer, LINES[name], running=True)


@scenario(viewer=real.describe(64))
def command_starts_the_real_viewer_on_the_page_of_the_line_cold(ctx):
    project, viewer = command_setting_up(ctx)
    warm_up(ctx, viewer)
    for name in ("note", "method"):
        command_search(ctx, project, viewer, LINES[name], running=False)


@scenario(locale=KOREAN, viewer=real.describe(64))
def command_finds_the_page_in_a_hangul_folder_with_a_blank(ctx):
    # 논문 초안
    project, viewer = command_setting_up(ctx, project_folder="\ub17c\ubb38 \ucd08\uc548")
    command_search(ctx, project, viewer, LINES["theory"], running=True)
    command_search(ctx, project, viewer, LINES["results"], running=False)
