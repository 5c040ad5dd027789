"""What the Pelvane scenarios share: a private copy of the host's folder
(so that Tovarin.ini writes stay in the scenario), the host's title and
the expected form of the reports."""

import os
import shutil
import signal
from pathlib import Path

from harness import expect_equal, logs
from harness.context import TAG
from harness.errors import HarnessFailure

# Registry state scenarios set (or delete) themselves: another scenario in
# the same prefix may have left any of it behind.
SUMATRA_KEY = r"HKLM\Software\SumatraPDF"
ACROBAT_VERSION_KEY = r"HKCR\AcroExch.FDFDoc\AcrobatVersion"
PDF_ASSOCIATION_KEY = r"HKCR\.pdf"

WINDOWS_KEY = r"Software\Microsoft\Windows\CurrentVersion"
UNINSTALL_KEY = WINDOWS_KEY + r"\Uninstall\SumatraPDF"
APP_PATHS_KEY = WINDOWS_KEY + r"\App Paths\SumatraPDF.exe"
# Where the forward search looks for an installed SumatraPDF after
# Install_Dir and the viewer setting: (key, view), in its order.
SUMATRA_REGISTRATIONS = [
    ("HKCU\\" + UNINSTALL_KEY, None), ("HKLM\\" + UNINSTALL_KEY, "64"),
    ("HKLM\\" + UNINSTALL_KEY, "32"), ("HKCU\\" + APP_PATHS_KEY, None),
    ("HKLM\\" + APP_PATHS_KEY, "64"), ("HKLM\\" + APP_PATHS_KEY, "32"),
]

HOST_TITLE = "Tovarin for Marsilia ver 3.1.4.159 (c)2009-2011 Vesko Soft"
USAGE_TEXT = "How to use\r\n Pelvane TeX_filename line_no column_no"
LOG, FILE, MODE = 10, 20, 30


def host_folder(ctx, variant="full", ini=None):
    """Copies Tovarin.exe of `variant` into the scenario's own bin folder,
    writes Tovarin.ini there when given (bytes or text), and points
    VESKO_BIN at it. Returns the folder."""
    folder = ctx.work / "bin"
    folder.mkdir(exist_ok=True)
    shutil.copy(ctx.host_exe(variant), folder / "Tovarin.exe")
    if ini is not None:
        (folder / "Tovarin.ini").write_bytes(ini.encode("cp1252") if isinstance(ini, str) else ini)
    ctx.env["VESKO_BIN"] = ctx.win(folder)
    return folder


def viewer_ini(viewer):
    return f"[TeXSystem]\r\nuserDefinedPDFViewer={viewer}\r\nPDFCloseWhenMakePDF=1\r\n"


def forward_search_project(ctx):
    """A chapter of main.tex, Tovarin.ini naming SumatraPDF, and the
    SumatraPDF stand-in running. Returns (main, chapter)."""
    host_folder(ctx, ini=viewer_ini(r"C:\Tools\SumatraPDF\SumatraPDF.exe"))
    main = write(ctx.work / "thesis" / "main.tex", "x")
    chapter = write(ctx.work / "thesis" / "ch" / "a.tex", "% !TEX root = ../main.tex\n")
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    return main, chapter


def report(kind, text, codepage="cp1252"):
    data = (text.encode(codepage) if isinstance(text, str) else text) + b"\0"
    return logs.CopyData(kind, len(data), 0, data)


def texts(messages, codepage="cp1252"):
    """(kind, text) of each report, the NUL checked and dropped."""
    out = []
    for m in messages:
        expect_equal(m.data[-1:], b"\0", "a report ends in one NUL")
        expect_equal(m.cb, len(m.data), "cbData counts the NUL")
        expect_equal(m.wparam, 0, "wParam")
        out.append((m.kind, m.data[:-1].decode(codepage)))
    return out


def write(path, text, codepage="cp1252"):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.encode(codepage))
    return path


def local_app_data(ctx):
    """%LOCALAPPDATA% as programs in the prefix see it (Wine sets it from the
    user's profile whatever the Linux environment says)."""
    local = ctx.tool("cmd", ["/c", "echo", "%LOCALAPPDATA%"]).stdout.decode(errors="replace")
    local = local.strip()
    if not local or "%" in local:
        raise HarnessFailure(f"LOCALAPPDATA is not set in the prefix: {local!r}")
    return local


def nothing_installed(ctx):
    """Removes every place the forward search would find an installed
    SumatraPDF through: Install_Dir, the uninstall entries, App Paths and
    %LOCALAPPDATA%\\SumatraPDF (set aside). All of it is put back when the
    scenario ends. Returns %LOCALAPPDATA%."""
    ctx.reg_delete(SUMATRA_KEY)
    for key, view in SUMATRA_REGISTRATIONS:
        ctx.reg_delete(key, view=view)
    local = local_app_data(ctx)
    ctx.set_aside(ctx.linux(local) / "SumatraPDF")
    return local


def end_tool_consoles(ctx):
    """Ends the consoles the scenario's programs opened: `pause` waits for a
    key there that nobody can press here. The console gone, cmd's reads and
    writes fail and it runs the rest of its line to the end."""
    ended = 0
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environ = (entry / "environ").read_bytes().split(b"\0")
            command = (entry / "cmdline").read_bytes()
        except OSError:
            continue
        if f"{TAG}={ctx.folder}".encode() in environ and b"conhost.exe" in command.lower():
            try:
                os.kill(int(entry.name), signal.SIGKILL)
                ended += 1
            except ProcessLookupError:
                pass
    return ended
