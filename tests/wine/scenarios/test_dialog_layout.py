"""Pelvane's own dialog at 100%, 150% and 200% display scale: Wine takes
the scale from HKCU\\Control Panel\\Desktop LogPixels when a program
starts. At each scale every control lies inside the client area, the text
control has the room its text needs, no two controls overlap, and the
controls grow with the scale (a layout in fixed pixels would not).

Wine 8 lays out every window at the system's DPI, whatever a program's
manifest declares, and calls every window per-monitor aware: what the
manifest says is checked by harness/program_check.py, not here."""

from harness import expect, expect_equal, scenario
from pelvane_support import host_folder, viewer_ini, write

DESKTOP = r"HKCU\Control Panel\Desktop"
SCALES = (96, 144, 192)
TEXT_ID = 0xFFFF
BUTTON_IDS = {1, 6, 7}  # IDOK, IDYES, IDNO


def _overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_layout(layout, dpi, what):
    """The rules every dialog keeps at every scale."""
    what = f"{what} at {dpi} DPI"
    expect_equal(layout.dpi, dpi, f"{what}: the system's DPI")
    width, height = layout.client
    for control in layout.controls:
        left, top, right, bottom = control.rect
        expect(0 <= left < right <= width and 0 <= top < bottom <= height,
               f"{what}: control {control.id} ({control.cls}) at {control.rect} "
               f"outside the client area {layout.client}")
    text = [c for c in layout.controls if c.id == TEXT_ID]
    expect_equal(len(text), 1, f"{what}: one text control")
    left, top, right, bottom = text[0].rect
    need_w, need_h = layout.text_needs
    expect(right - left >= need_w and bottom - top >= need_h,
           f"{what}: text control {right - left}x{bottom - top}, its text needs "
           f"{need_w}x{need_h}")
    buttons = [c for c in layout.controls if c.id in BUTTON_IDS]
    expect(buttons, f"{what}: no button")
    for i, a in enumerate(layout.controls):
        for b in layout.controls[i + 1:]:
            expect(not _overlap(a.rect, b.rect),
                   f"{what}: controls {a.id} {a.rect} and {b.id} {b.rect} overlap")
    return buttons


def at_every_scale(ctx, show, what, answer=None):
    """Shows the dialog at each scale (`show` runs the program to its end,
    the dialog answered with `answer`) and checks it."""
    heights = {}
    for shown, dpi in enumerate(SCALES):
        ctx.reg_add(DESKTOP, "LogPixels", dpi, kind="REG_DWORD")
        with ctx.dialogs(answer, layout=True) as answerer:
            show()
            layout = answerer.wait_layouts(shown + 1)[shown]
            answerer.wait_dialogs(shown + 1)
        buttons = check_layout(layout, dpi, what)
        heights[dpi] = buttons[0].rect[3] - buttons[0].rect[1]
    # Dialog units follow the font's height, which grows with the scale
    # by whole pixels: close to the scale, not exactly it.
    for dpi in SCALES[1:]:
        ratio = heights[dpi] / heights[96]
        expect(abs(ratio - dpi / 96) <= 0.15 * dpi / 96,
               f"{what}: button height {heights[dpi]} at {dpi} DPI, {heights[96]} at 96")


@scenario
def usage_dialog_fits_at_every_scale(ctx):
    host_folder(ctx)

    def show():
        expect_equal(ctx.run(ctx.pelvane, []).code, 0, "usage exit code")
    at_every_scale(ctx, show, "the usage dialog")


@scenario
def long_warning_fits_at_every_scale(ctx):
    # A missing PDF under a long folder name: a long text without blanks,
    # broken inside the word, beside one OK button.
    bin_dir = host_folder(ctx)
    viewer = ctx.standin("viewer")
    (bin_dir / "Tovarin.ini").write_bytes(viewer_ini(ctx.win(viewer)).encode("cp1252"))
    folder = "a_rather_long_project_folder_name_" * 4
    tex = write(ctx.work / folder / "thesis.tex", "\\documentclass{article}\n")

    def show():
        expect_equal(ctx.run(ctx.pelvane, [ctx.win(tex), 1, 1]).code, 0, "exit code")
    at_every_scale(ctx, show, "the missing-PDF warning")


@scenario
def yes_no_question_fits_at_every_scale(ctx):
    # The bounding-box action asks before it walks subfolders: two buttons
    # side by side. Run through the action driver, which the command line
    # does not reach; answered No, and with no images nothing else runs.
    host_folder(ctx, ini=viewer_ini(""))
    tex = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{article}\n")
    (tex.parent / "figures").mkdir()

    def show():
        result = ctx.run(ctx.standin("action_driver"), [ctx.win(tex), "5"])
        expect_equal(result.code, 0, "action 5 exit code")
    at_every_scale(ctx, show, "the subfolder question", answer="no")
