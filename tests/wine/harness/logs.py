"""Reading what the stand-ins wrote down. Each reader takes the log
folder and returns records; a missing log reads as no records."""

from collections import namedtuple
from pathlib import Path

CopyData = namedtuple("CopyData", "kind cb wparam data")
Dialog = namedtuple("Dialog", "caption text buttons answer")
Launch = namedtuple("Launch", "cwd show cmd")
DialogLayout = namedtuple("DialogLayout",
                          "caption dpi window_dpi awareness client text_needs controls")
# client, text_needs: (width, height); controls: [Control]
Control = namedtuple("Control", "id cls rect")  # rect: (left, top, right, bottom), client coordinates


def lines(log_dir, name):
    """The complete lines of log `name` (a line still being written is left out)."""
    try:
        text = (Path(log_dir) / name).read_bytes().decode("utf-8", errors="replace")
    except FileNotFoundError:
        return []
    return text.split("\n")[:-1]


def unescape(text):
    """Undoes the stand-ins' escaping of CR, LF, tab and backslash."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}.get(text[i + 1],
                                                                     text[i:i + 2]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def _copydata(line):
    fields = dict(part.split("=", 1) for part in line.split(" "))
    return CopyData(int(fields["kind"]), int(fields["cb"]), int(fields["wparam"]),
                    bytes.fromhex(fields["hex"]))


def host_messages(log_dir):
    """Every WM_COPYDATA the host answered, in order."""
    return [_copydata(l) for l in lines(log_dir, "host.log") if l.startswith("kind=")]


def host_hung_on(log_dir):
    """The WM_COPYDATA the host stopped answering on, or None."""
    for line in lines(log_dir, "host.log"):
        if line.startswith("hang "):
            return _copydata(line[len("hang "):])
    return None


def host_exited(log_dir):
    return "exit" in lines(log_dir, "host.log")


def dialogs(log_dir):
    result = []
    for line in lines(log_dir, "dialogs.log"):
        fields = dict(part.split("=", 1) for part in line.split("\t"))
        buttons = [unescape(b) for b in fields["buttons"].split("|")] if fields["buttons"] else []
        result.append(Dialog(unescape(fields["caption"]), unescape(fields["text"]), buttons,
                             int(fields["answer"])))
    return result


def _numbers(text):
    return tuple(int(n) for n in text.split(","))


def dialog_layouts(log_dir):
    """Where each dialog's controls lay (dlganswer --layout), in order."""
    result = []
    for line in lines(log_dir, "layout.log"):
        fields = dict(part.split("=", 1) for part in line.split("\t"))
        controls = []
        for entry in filter(None, fields["controls"].split(";")):
            control_id, cls, rect = entry.split(":")
            controls.append(Control(int(control_id), cls, _numbers(rect)))
        result.append(DialogLayout(unescape(fields["caption"]), int(fields["dpi"]),
                                   int(fields["window_dpi"]), int(fields["awareness"]),
                                   _numbers(fields["client"]), _numbers(fields["text_needs"]),
                                   controls))
    return result


def dde_executes(log_dir, server="sumatra"):
    """The execute commands DDE server `server` ("sumatra", "acrobat") received."""
    return [l[len("exec "):] for l in lines(log_dir, f"{server}.log") if l.startswith("exec ")]


def dde_events(log_dir, server="sumatra"):
    """All of a DDE server's lines: start, initiate, exec and terminate events."""
    return lines(log_dir, f"{server}.log")


def launches(log_dir, name):
    """How a recorder stand-in (viewer, extractbb, dviout, foxitreader,
    pdfplus) was started, once per start. show is -1 when not given."""
    result = []
    for line in lines(log_dir, f"{name.lower()}.log"):
        fields = dict(part.split("=", 1) for part in line.split("\t", 2))
        result.append(Launch(fields["cwd"], int(fields["show"]), fields["cmd"]))
    return result


def kpsewhich_calls(log_dir):
    return lines(log_dir, "kpsewhich.log")
