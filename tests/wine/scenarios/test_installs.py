"""SumatraPDF and Adobe as users have them today: SumatraPDF installed where
today's installers record it (per user, or for all users in the 64-bit or
the 32-bit registry view), found when it is not running; and DDE servers
of the other bitness than the Pelvane build that talks to them."""

import shutil

from harness import ScenarioFailure, expect_equal, logs, scenario
from harness.context import TAG
from harness.processes import kill_and_wait, tagged
from pelvane_support import (LOG, SUMATRA_KEY, WINDOWS_KEY, host_folder, nothing_installed, texts,
                             viewer_ini, write)

INSTALL_DIR_KEY = SUMATRA_KEY
ACROBAT_VERSION_KEY = r"HKCR\AcroExch.FDFDoc\AcrobatVersion"
DEFAULT_INI = "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
# A viewer setting that names SumatraPDF but no file: the forward search
# has to find the program itself.
BARE_VIEWER = "SumatraPDF"


def uninstall_key(root):
    return f"{root}\\{WINDOWS_KEY}\\Uninstall\\SumatraPDF"


def app_paths_key(root):
    return f"{root}\\{WINDOWS_KEY}\\App Paths\\SumatraPDF.exe"


def other_arch(ctx):
    return "x86_64" if ctx.arch == "i686" else "i686"


def standin_of(ctx, arch, name):
    """Stand-in `name` as built for `arch`, whatever this run's arch."""
    path = ctx.build_dir / arch / "standins" / f"{name}.exe"
    if not path.exists():
        raise ScenarioFailure(f"stand-in {path} is not built")
    return path


def install(ctx, folder, arch=None):
    """A SumatraPDF stand-in (of `arch`, else this run's) installed in
    `folder` as SumatraPDF.exe, the name today's installers give it."""
    folder.mkdir(parents=True, exist_ok=True)
    exe = folder / "SumatraPDF.exe"
    shutil.copy(standin_of(ctx, arch or ctx.arch, "SumatraPDF"), exe)
    return exe


def quoted(path):
    return f'"{path}"' if " " in path else path


def command(pdf, source, line, column):
    return f'[ForwardSearch("{pdf}","{source}",{line},{column},0,1)]'


def starts(ctx):
    """The command line of each SumatraPDF stand-in started."""
    return [e[len("start "):] for e in logs.dde_events(ctx.log_dir) if e.startswith("start ")]


def forward_search(ctx, viewer=BARE_VIEWER, folder="thesis"):
    """One run of Pelvane on a one-file project, as the editor makes it;
    waits for the command at the viewer. Returns the host's reports of this
    run (the run's exit code and the absence of dialogs are checked)."""
    host_folder(ctx, ini=viewer_ini(viewer))
    main = write(ctx.work / folder / "thesis.tex", "\\documentclass{book}\n")
    before = len(logs.dde_executes(ctx.log_dir))
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        # The host's log holds the earlier runs' reports too.
        first, seen = len(host.messages()), len(answerer.dialogs())
        # Without TEXEDIT the service application is the program's path alone.
        result = ctx.run(ctx.pelvane, [ctx.win(main), "12", "3"], env={"TEXEDIT": None})
        got = ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir)[before:],
                           what="the command at the viewer")
        messages = texts(host.messages()[first:])
        shown = answerer.dialogs()[seen:]
    expect_equal(result.code, 0, "exit code")
    expect_equal(got, [command(ctx.win(main)[:-4] + ".pdf", "thesis.tex", 12, 3)], "the command")
    expect_equal(shown, [], "no dialog")
    return messages


def expect_started(ctx, messages, exe, what, before=0):
    """The run started `exe` (a path, or a Windows path as text) once,
    after the `before` starts of earlier runs, and reported it as the
    service application."""
    program = exe if isinstance(exe, str) else ctx.win(exe)
    expect_equal(messages[-1], (LOG, "DDEcall serviceApplication " + quoted(program)),
                 f"{what}: the reported service application")
    expect_equal([s.lower() for s in starts(ctx)[before:]], [quoted(program).lower()],
                 f"{what}: the viewer started")


# Found when not running -----------------------------------------------------

# Each arranges an install and what records it; returns the program to be
# started, the viewer setting and the registry keys written, (key, view).

def per_user_install(ctx):
    exe = install(ctx, ctx.work / "Users" / "u" / "AppData" / "Local" / "SumatraPDF")
    ctx.reg_add(uninstall_key("HKCU"), "InstallLocation", ctx.win(exe.parent), view=None)
    return exe, BARE_VIEWER, [(uninstall_key("HKCU"), None)]


def all_users_64bit_install(ctx):
    # Today's download: a 64-bit SumatraPDF, recorded in the 64-bit view,
    # which the i686 build sees only by asking for it.
    exe = install(ctx, ctx.work / "Program Files" / "SumatraPDF", arch="x86_64")
    ctx.reg_add(uninstall_key("HKLM"), "InstallLocation", ctx.win(exe.parent), view="64")
    return exe, BARE_VIEWER, [(uninstall_key("HKLM"), "64")]


def stale_configured_path(ctx):
    # An old install's Install_Dir and viewer setting, both gone, and
    # today's install.
    old = ctx.win(ctx.work / "Old SumatraPDF")
    ctx.reg_add(INSTALL_DIR_KEY, "Install_Dir", old)
    exe = install(ctx, ctx.work / "Program Files" / "SumatraPDF")
    ctx.reg_add(uninstall_key("HKLM"), "InstallLocation", ctx.win(exe.parent), view="64")
    return exe, old + "\\SumatraPDF.exe", [(INSTALL_DIR_KEY, "auto"),
                                           (uninstall_key("HKLM"), "64")]


def unusable_install_locations(ctx):
    # A copy in the project folder that a location taken relative to the
    # current folder or drive would reach; a location without the program.
    project = ctx.work / "thesis"
    install(ctx, project / "SumatraPDF")
    install(ctx, project / "planted")
    (ctx.work / "Empty").mkdir()
    drive_relative = ctx.win(project / "planted")[2:]  # "\...\planted"
    ctx.reg_add(uninstall_key("HKCU"), "InstallLocation", "SumatraPDF", view=None)
    ctx.reg_add(uninstall_key("HKLM"), "InstallLocation", drive_relative, view="64")
    ctx.reg_add(uninstall_key("HKLM"), "InstallLocation", ctx.win(ctx.work / "Empty"), view="32")
    exe = install(ctx, ctx.work / "Apps" / "SumatraPDF")
    ctx.reg_add(app_paths_key("HKCU"), None, ctx.win(exe), view=None)
    return exe, BARE_VIEWER, [(uninstall_key("HKCU"), None), (uninstall_key("HKLM"), "64"),
                              (uninstall_key("HKLM"), "32"), (app_paths_key("HKCU"), None)]


NOT_RUNNING_CASES = [
    ("per-user install", per_user_install),
    ("64-bit view", all_users_64bit_install),
    ("stale setting", stale_configured_path),
    ("the App Paths entry after the unusable ones", unusable_install_locations),
]


@scenario
def viewer_not_running_is_started_from_its_install(ctx):
    nothing_installed(ctx)
    for what, arrange in NOT_RUNNING_CASES:
        exe, viewer, keys = arrange(ctx)
        before = len(starts(ctx))
        messages = forward_search(ctx, viewer=viewer)
        expect_started(ctx, messages, exe, what, before)
        kill_and_wait(tagged(TAG, str(ctx.folder), "sumatrapdf.exe"))
        for key, view in keys:
            ctx.reg_delete(key, view=view)


@scenario
def nothing_registered_starts_the_bare_name_as_before(ctx):
    nothing_installed(ctx)
    messages = forward_search(ctx)
    expect_equal(messages[-1], (LOG, "DDEcall serviceApplication sumatrapdf.exe"),
                 "the reported service application")
    # The bare name is looked up on the search path: the stand-ins' folder.
    expect_equal([s.lower() for s in starts(ctx)],
                 [quoted(ctx.win(ctx.standin("SumatraPDF"))).lower()],
                 "the viewer started by its bare name")


@scenario
def per_user_folder_without_registration(ctx):
    # The stand-in goes into the prefix's own %LOCALAPPDATA% (Wine sets it
    # from the user's profile); what was there is put back afterwards.
    local = nothing_installed(ctx)
    install(ctx, ctx.linux(local) / "SumatraPDF")
    messages = forward_search(ctx)
    expect_started(ctx, messages, local + "\\SumatraPDF\\SumatraPDF.exe", "per-user folder")


def views_and_places(ctx):
    """(install kind, [(key, value name, data, type, view)], folder of the
    program expected). Each case's keys are removed after it. Wine keeps
    one App Paths key for both views (reg /reg:32 and /reg:64 see the same
    entry), so the App Paths cases cannot tell the views apart there; the
    uninstall key has one per view."""
    user = ctx.work / "User" / "SumatraPDF"
    p64 = ctx.work / "Program Files" / "SumatraPDF"
    p32 = ctx.work / "Program Files (x86)" / "SumatraPDF"
    lm, cu = uninstall_key("HKLM"), uninstall_key("HKCU")
    return [
        ("an older 32-bit install, 32-bit view", [(lm, "InstallLocation", p32, "REG_SZ", "32")],
         p32),
        ("both views: the 64-bit one first", [(lm, "InstallLocation", p32, "REG_SZ", "32"),
                                              (lm, "InstallLocation", p64, "REG_SZ", "64")], p64),
        ("the user's before the machine's", [(lm, "InstallLocation", p64, "REG_SZ", "64"),
                                             (cu, "InstallLocation", user, "REG_SZ", None)], user),
        ("an expandable location",
         [(lm, "InstallLocation", "%PELVANE_TEST_ROOT%\\Program Files\\SumatraPDF",
           "REG_EXPAND_SZ", "64")], p64),
        ("the user's App Paths", [(app_paths_key("HKCU"), None, user / "SumatraPDF.exe",
                                   "REG_SZ", None)], user),
        ("the machine's App Paths, 64-bit view",
         [(app_paths_key("HKLM"), None, p64 / "SumatraPDF.exe", "REG_SZ", "64")], p64),
        ("the machine's App Paths, 32-bit view, quoted",
         [(app_paths_key("HKLM"), None, f'"{ctx.win(p32 / "SumatraPDF.exe")}"', "REG_SZ", "32")],
         p32),
        ("uninstall entries before App Paths",
         [(app_paths_key("HKCU"), None, user / "SumatraPDF.exe", "REG_SZ", None),
          (lm, "InstallLocation", p32, "REG_SZ", "32")], p32),
    ]


@scenario
def install_kinds_choose_the_program(ctx):
    nothing_installed(ctx)
    # A viewer already runs: each run only reports the program it would
    # have started, so one scenario goes through every kind of install.
    cases = views_and_places(ctx)
    for folder in {c[2] for c in cases}:
        install(ctx, folder)
    ctx.env["PELVANE_TEST_ROOT"] = ctx.win(ctx.work)
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    failures = []
    for name, entries, expected in cases:
        for key, value, data, kind, view in entries:
            data = data if isinstance(data, str) else ctx.win(data)
            ctx.reg_add(key, value, data, kind, view=view)
        messages = forward_search(ctx)
        program = quoted(ctx.win(expected / "SumatraPDF.exe"))
        if messages[-1] != (LOG, "DDEcall serviceApplication " + program):
            failures.append(f"{name}: expected {program}, got {messages[-1][1]!r}")
        for key, _, _, _, view in entries:
            ctx.reg_delete(key, view=view)
    expect_equal(failures, [], "programs chosen")
    expect_equal(len(starts(ctx)), 1, "nothing started beside the running viewer")


# DDE servers of the other bitness ---------------------------------------------

@scenario(needs_32bit=True)
def forward_search_reaches_a_running_viewer_of_the_other_bitness(ctx):
    nothing_installed(ctx)
    other = other_arch(ctx)
    ctx.start(standin_of(ctx, other, "SumatraPDF"), [], ready="sumatra")
    # A folder name outside ASCII: the Unicode conversation carries it across.
    messages = forward_search(ctx, folder="th\u00e8se")
    expect_equal(messages[-1], (LOG, "DDEcall serviceApplication sumatrapdf.exe"),
                 f"reported to the host, {other} viewer")
    expect_equal(len(starts(ctx)), 1, "no second viewer started")


@scenario(needs_32bit=True)
def viewer_of_the_other_bitness_is_started_from_its_install(ctx):
    nothing_installed(ctx)
    # The i686 build with today's 64-bit SumatraPDF (64-bit view); the
    # x86_64 build with an older 32-bit one (32-bit view).
    other = other_arch(ctx)
    exe = install(ctx, ctx.work / "Program Files" / "SumatraPDF", arch=other)
    view = "64" if other == "x86_64" else "32"
    ctx.reg_add(uninstall_key("HKLM"), "InstallLocation", ctx.win(exe.parent), view=view)
    messages = forward_search(ctx)
    expect_started(ctx, messages, exe, f"{other} viewer in the {view}-bit view")


def adobe_macro(pdf, action):
    return f"[DocOpen({pdf})][{action}({pdf})]"


@scenario(needs_32bit=True)
def adobe_open_and_close_reach_a_reader_of_the_other_bitness(ctx):
    other = other_arch(ctx)
    host_folder(ctx, ini=DEFAULT_INI)
    main = write(ctx.work / "proj" / "thesis.tex", "\\documentclass{article}\n")
    pdf = ctx.win(write(main.with_suffix(".pdf"), "%PDF-1.4\n"))
    ctx.reg_delete(ACROBAT_VERSION_KEY)  # no version: the service AcroviewR0
    ctx.start(standin_of(ctx, other, "acrobat"), ["--service", "AcroviewR0"], ready="acrobat")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for code, action in ((2, "FileOpen"), (3, "DocClose")):
            first = len(host.messages())
            before = len(logs.dde_executes(ctx.log_dir, "acrobat"))
            result = ctx.run(ctx.standin("action_driver"), [ctx.win(main), str(code)])
            expect_equal(result.code, 0, f"action {code} exit code")
            got = ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir, "acrobat")[before:],
                               what=f"the {action} macro at the {other} reader")
            expect_equal(got, [adobe_macro(pdf, action)], f"{action} macro")
            expect_equal(texts(host.messages()[first:])[-1],
                         (LOG, "DDEcall acroview, control " + adobe_macro(pdf, action)),
                         f"{action} reported")
    expect_equal(answerer.dialogs(), [], "no dialog")
