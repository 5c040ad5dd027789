"""Tovarin.ini whole on every path: a file the replace cannot be made on
is never rewritten some other way; a link keeps its meaning (the file a
symbolic link or a linked folder leads to gets the new bytes, the link
stays; a file with a second name is not written); a save another program
makes between Pelvane's read and its replace is kept, in the instant
before ReplaceFile as well. Every byte of every
file is checked afterwards, with the dialogs and the host's reports."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, scenario  # noqa: E402
from pelvane_support import FILE, LOG, host_folder, report, write  # noqa: E402


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


HOST = "<the host program, unchanged>"


def files_of(ctx, folder):
    """Each entry of the folder by name: its bytes, ('link', target), or
    HOST for a copy of the host program."""
    host = ctx.host_exe("full").read_bytes()
    out = {}
    for p in folder.iterdir():
        if p.is_symlink():
            out[p.name] = ("link", os.readlink(p))
        else:
            data = p.read_bytes()
            out[p.name] = HOST if data == host else data
    return out


# Files lacking PDFCloseWhenMakePDF, laid out as the system's profile write
# would never leave them: blank lines, blanks around "=", no final line end.
UNTOUCHABLE = [
    ("ANSI", "; mine\r\n\r\n[TeXSystem]\r\nuserDefinedPDFViewer = \r\n\r\n[Editor]\r\n"
             "Font =  Batang".encode("cp1252")),
    ("UTF-16", utf16("; mine\n\n[TeXSystem]\nuserDefinedPDFViewer = \n\n[Editor]\n"
                     "Font = \ubc14\ud0d5")),
]
ADDED = {
    "ANSI": "; mine\r\n\r\n[TeXSystem]\r\nuserDefinedPDFViewer = \r\nPDFCloseWhenMakePDF=1\r\n\r\n"
            "[Editor]\r\nFont =  Batang".encode("cp1252"),
    "UTF-16": utf16("; mine\n\n[TeXSystem]\nuserDefinedPDFViewer = \nPDFCloseWhenMakePDF=1\n\n"
                    "[Editor]\nFont = \ubc14\ud0d5"),
}


def run_once(ctx, host, tex, what):
    """One run of Pelvane on `tex`; its reports must reach the host."""
    before = len(host.messages())
    result = ctx.run(ctx.pelvane, [ctx.win(tex)])
    expect_equal(result.code, 0, f"{what}: exit code")
    expect_equal(host.messages()[before:], [report(LOG, "Set main project file : " + ctx.win(tex)),
                                            report(FILE, ctx.win(tex))], f"{what}: the reports")


@scenario
def ini_held_open_without_delete_sharing_is_never_rewritten(ctx):
    folder = host_folder(ctx)
    ini = folder / "Tovarin.ini"
    tex = write(ctx.work / "a.tex", "x")
    told = []
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for name, original in UNTOUCHABLE:
            ini.write_bytes(original)
            # Read and write sharing, no delete sharing: the way an editor
            # holds the file it has open.
            ready = ctx.log_dir / f"locker-{name}.ready"
            locker = ctx.start(ctx.standin("file_locker"), [ctx.win(ini), ctx.win(ready)])
            ctx.wait_for(ready, what=f"{name}: the file held open")
            run_once(ctx, host, tex, name)
            told.append("Make Tovarin.ini at " + ctx.win(ini) +
                        "\r\nAnother program holds the file there open.")
            expect_equal([d.text for d in answerer.dialogs()], told, f"{name}: told")
            expect_equal(files_of(ctx, folder), {"Tovarin.exe": HOST,
                                            "Tovarin.ini": original},
                         f"{name}: every byte kept, nothing left beside it")
            locker.kill()
            # Let go: the next run adds the key, every other byte kept.
            run_once(ctx, host, tex, f"{name}, let go")
            expect_equal(ini.read_bytes(), ADDED[name], f"{name}, let go: the key added")
            expect_equal(len(answerer.dialogs()), len(told), f"{name}, let go: no dialog")


@scenario
def a_symbolic_link_to_ini_stays_and_leads_to_the_new_bytes(ctx):
    # Under Wine a Unix symbolic link shows no reparse attribute; a handle
    # opened by its name is the file it leads to all the same.
    folder = host_folder(ctx)
    real = ctx.work / "settings"
    real.mkdir()
    tex = write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for name, original in UNTOUCHABLE:
            target = real / "Tovarin.ini"
            target.write_bytes(original)
            link = folder / "Tovarin.ini"
            if link.is_symlink() or link.exists():
                link.unlink()
            os.symlink("../settings/Tovarin.ini", link)
            for run in range(2):
                run_once(ctx, host, tex, f"{name}, run {run + 1}")
                expect_equal(files_of(ctx, folder),
                             {"Tovarin.exe": HOST, "Tovarin.ini": ("link", "../settings/Tovarin.ini")},
                             f"{name}, run {run + 1}: the link stays, nothing beside it")
                expect_equal(files_of(ctx, real), {"Tovarin.ini": ADDED[name]},
                             f"{name}, run {run + 1}: the file it leads to holds the key")
        expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def a_linked_bin_folder_stays_and_its_ini_gets_the_key(ctx):
    # VESKO_BIN names a link to the folder (a junction's part on Windows).
    real = host_folder(ctx)
    name, original = UNTOUCHABLE[0]
    (real / "Tovarin.ini").write_bytes(original)
    linked = ctx.work / "linked-bin"
    os.symlink("bin", linked)
    ctx.env["VESKO_BIN"] = ctx.win(linked)
    tex = write(ctx.work / "a.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        run_once(ctx, host, tex, "through the linked folder")
        expect_equal(answerer.dialogs(), [], "no dialog")
    expect(linked.is_symlink() and os.readlink(linked) == "bin", "the folder link stays")
    expect_equal(files_of(ctx, real), {"Tovarin.exe": HOST,
                                  "Tovarin.ini": ADDED[name]}, "the folder's files")


@scenario
def ini_with_a_second_name_is_not_written_and_told(ctx):
    folder = host_folder(ctx)
    other = ctx.work / "other"
    other.mkdir()
    tex = write(ctx.work / "a.tex", "x")
    told = []
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for name, original in UNTOUCHABLE:
            for p in (folder / "Tovarin.ini", other / "Tovarin-copy.ini"):
                if p.exists():
                    p.unlink()
            (folder / "Tovarin.ini").write_bytes(original)
            os.link(folder / "Tovarin.ini", other / "Tovarin-copy.ini")
            run_once(ctx, host, tex, name)
            told.append("Make Tovarin.ini at " + ctx.win(folder / "Tovarin.ini") +
                        "\r\nThe file there has more than one name (a hard link); "
                        "Pelvane writes none of them.")
            expect_equal([d.text for d in answerer.dialogs()], told, f"{name}: told")
            expect_equal(files_of(ctx, folder), {"Tovarin.exe": HOST, "Tovarin.ini": original},
                         f"{name}: the name keeps every byte")
            expect_equal(files_of(ctx, other), {"Tovarin-copy.ini": original},
                         f"{name}: the other name keeps every byte")
            expect_equal(os.stat(folder / "Tovarin.ini").st_ino,
                         os.stat(other / "Tovarin-copy.ini").st_ino, f"{name}: still one file")


ORIGINAL = b"[TeXSystem]\r\n\r\n[Editor]\r\nFont = Batang\r\n"
HOST_SAVE = b"[TeXSystem]\r\nuserDefinedPDFViewer=C:\\host.exe\r\n\r\n[Editor]\r\nFont = Gulim\r\n"
HOST_SAVE_WHOLE = HOST_SAVE.replace(b"\r\n\r\n", b"\r\nPDFCloseWhenMakePDF=0\r\n\r\n", 1)

# replace_driver's rule for the other program's save, its bytes, what the
# file holds afterwards, the saves made, the dialog's second line
SAVE_CASES = [
    ("once, lacking a key", "once", HOST_SAVE,
     HOST_SAVE.replace(b"\r\n\r\n", b"\r\nPDFCloseWhenMakePDF=1\r\n\r\n", 1), 1, None),
    ("once, holding both keys", "once", HOST_SAVE_WHOLE, HOST_SAVE_WHOLE, 1, None),
    ("after every read", "always", HOST_SAVE, HOST_SAVE + b"; save 3\r\n", 3,
     "Another program saved the file there again each time Pelvane was about to add to it."),
    # Saved after the last look, in the instant before ReplaceFile: seen in
    # its backup, put back, and edited again.
    ("in the instant before the replace, lacking a key", "instant", HOST_SAVE,
     HOST_SAVE.replace(b"\r\n\r\n", b"\r\nPDFCloseWhenMakePDF=1\r\n\r\n", 1), 1, None),
    ("in the instant before the replace, holding both keys", "instant", HOST_SAVE_WHOLE,
     HOST_SAVE_WHOLE, 1, None),
    ("in the instant before every replace", "instant-always", HOST_SAVE,
     HOST_SAVE + b"; save 3\r\n", 3,
     "Another program saved the file there again each time Pelvane was about to add to it."),
    # And once more over the edit's bytes, before the save is put back: the
    # newer save is the one that stays, edited.
    ("in the instant, and again before the put-back", "put-back", HOST_SAVE,
     (HOST_SAVE + b"; save 2\r\n").replace(b"\r\n\r\n", b"\r\nPDFCloseWhenMakePDF=1\r\n\r\n", 1),
     2, None),
]


@scenario
def a_save_between_the_read_and_the_replace_is_kept(ctx):
    # replace_driver reads the settings as a run does, on the real layer,
    # and plays another program's save in place by rule: right after an
    # edit has made its bytes from what it read (before the last look), or
    # from inside the replace step, just before ReplaceFile (after it).
    folder = host_folder(ctx)
    ini = folder / "Tovarin.ini"
    told = []
    with ctx.dialogs("ok") as answerer:
        for what, rule, save, after, saves, reason in SAVE_CASES:
            ini.write_bytes(ORIGINAL)
            saved = ctx.work / "save.ini"
            saved.write_bytes(save)
            result = ctx.run(ctx.standin("replace_driver"), ["saves", rule, ctx.win(saved)])
            expect_equal(result.code, 0, f"{what}: the driver's exit code")
            lines = result.stdout.decode("cp1252").splitlines()
            # Read as the file stands afterwards: the other program's.
            expect_equal(lines, [f"saves={saves}", "viewer=C:\\host.exe"], f"{what}: the driver")
            expect_equal(files_of(ctx, folder), {"Tovarin.exe": HOST, "Tovarin.ini": after},
                         f"{what}: the save kept, every byte, nothing left beside it (no "
                         "temporary file, no backup)")
            if reason:
                told.append("Make Tovarin.ini at " + ctx.win(ini) + "\r\n" + reason)
            expect_equal([d.text for d in answerer.dialogs()], told, f"{what}: the dialogs")
