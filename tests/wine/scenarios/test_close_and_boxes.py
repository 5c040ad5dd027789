"""Closing the project's PDF in its viewer, and extractbb over the
project's images, driven through TTeX::DoAction by the action driver."""

import os
import re
import shutil
import time
from pathlib import Path

from harness import expect, expect_equal, logs, scenario
from pelvane_support import (ACROBAT_VERSION_KEY, FILE, LOG, PDF_ASSOCIATION_KEY, host_folder,
                             texts, viewer_ini, write)

DEFAULT_INI = "[TeXSystem]\r\nuserDefinedPDFViewer=\r\nPDFCloseWhenMakePDF=1\r\n"
CLOSING = b"\xb8\xa6 \xb4\xdd\xbd\xc0\xb4\xcf\xb4\xd9."  # "를 닫습니다." in code page 949
ASK_SUBFOLDERS = ("\ud558\uc704 \ub514\ub809\ud1a0\ub9ac\uc758 \uadf8\ub9bc\ud654\uc77c\uc5d0\ub3c4 "
                  "xbb\ub97c \uc2e4\ud589\ud560\uae4c\uc694?")  # "하위 디렉토리의 ... 실행할까요?"
STAMP = re.compile(r"^\d\d:\d\d > ")
IMAGE_TIME = 1_600_000_000  # an even second: file ages are kept to two seconds


def project(ctx, folder="proj", *outputs):
    main = write(ctx.work / folder / "thesis.tex", "\\documentclass{article}\n")
    for extension in outputs:
        write(main.with_suffix(extension), "%output\n")
    return main


def act(ctx, main, code, driver=None):
    result = ctx.run(driver or ctx.standin("action_driver"), [ctx.win(main), str(code)])
    expect_equal(result.code, 0, f"action {code} exit code")


def settings(bin_dir, ini):
    """Rewrites the scenario's Tovarin.ini; every action reads it afresh."""
    (bin_dir / "Tovarin.ini").write_bytes(ini.encode("cp1252"))


def after_binding(ctx, main, messages):
    """The raw reports after the two of binding `main`, which are checked."""
    bound = texts(messages[:2])
    expect_equal(bound, [(LOG, "Set main project file : " + ctx.win(main)),
                         (FILE, ctx.win(main))], "binding reports")
    return messages[2:]


def launch_lines(messages):
    """The launcher's log lines, the "hh:nn > " stamp checked and cut off."""
    return [text[len("hh:nn > "):] for kind, text in texts(messages)
            if kind == LOG and STAMP.match(text)]


def shown(dialogs):
    return [(d.text, [b.replace("&", "") for b in d.buttons]) for d in dialogs]


# Closing the PDF -------------------------------------------------------------

def open_viewers(ctx):
    """The two viewers Pelvane may end, and one it must leave alone."""
    return {name: ctx.start(ctx.standin(exe), ready=name)
            for name, exe in (("foxitreader", "FoxitReader"), ("pdfplus", "pdfplus"),
                              ("sumatra", "SumatraPDF"))}


# configured viewer, whether Foxit and pdfplus processes are ended
CLOSE_VIEWERS = [
    ("C:\\Program Files\\Foxit Software\\Foxit Reader\\Foxit Reader.exe", True),
    ("C:\\tools\\PdfPlus.exe", True),
    ("c:\\tools\\foxitlite.exe", True),
    ("Tovarin", False),
]


@scenario
def close_pdf_ends_every_foxit_and_pdfplus_process(ctx):
    bin_dir = host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "proj", ".pdf")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for viewer, ends in CLOSE_VIEWERS:
            settings(bin_dir, viewer_ini(viewer))
            viewers = open_viewers(ctx)
            first = len(host.messages())
            act(ctx, main, 3)
            if ends:
                for name in ("foxitreader", "pdfplus"):
                    ctx.wait_for(lambda: not viewers[name].running(), what=f"{name} ended")
            rest = after_binding(ctx, main, host.messages()[first:])
            expect_equal([(m.kind, m.data) for m in rest],
                         [(LOG, b"pdfplus" + CLOSING + b"\0"), (LOG, b"foxit" + CLOSING + b"\0")]
                         if ends else [], f"{viewer}: reports")
            expect_equal({n: p.running() for n, p in viewers.items()},
                         {"foxitreader": not ends, "pdfplus": not ends, "sumatra": True},
                         f"{viewer}: running viewers")
            for process in viewers.values():
                process.kill()
        expect_equal(answerer.dialogs(), [], "no dialog")
        # Without the PDF nothing is closed, whatever the viewer.
        settings(bin_dir, viewer_ini(CLOSE_VIEWERS[0][0]))
        main.with_suffix(".pdf").unlink()
        viewers = open_viewers(ctx)
        first = len(host.messages())
        act(ctx, main, 3)
        rest = after_binding(ctx, main, host.messages()[first:])
    expect_equal(rest, [], "no PDF: no report")
    expect(all(p.running() for p in viewers.values()), "no PDF: every viewer still runs")


def adobe_close(pdf_path):
    return f"[DocOpen({pdf_path})][DocClose({pdf_path})]"


@scenario
def close_pdf_asks_adobe_by_dde(ctx):
    # The host's viewer named in another case is not the host's viewer, and
    # a viewer that is neither Foxit nor pdfplus leaves the closing to Adobe.
    ctx.reg_delete(ACROBAT_VERSION_KEY)  # Adobe's service is then AcroviewR0
    ctx.reg_delete(PDF_ASSOCIATION_KEY)
    main = project(ctx, "my docs", ".pdf")
    pdf = '"' + ctx.win(main.with_suffix(".pdf")) + '"'
    bin_dir = host_folder(ctx, ini=DEFAULT_INI)
    server = ctx.start(ctx.standin("acrobat"), ["--service", "AcroviewR0"], ready="acrobat")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for ini in (DEFAULT_INI, viewer_ini("tovarin"), viewer_ini("C:\\tools\\viewer.exe")):
            settings(bin_dir, ini)
            first = len(host.messages())
            before = len(logs.dde_executes(ctx.log_dir, "acrobat"))
            act(ctx, main, 3)
            got = ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir, "acrobat")[before:],
                               what=f"the close macro ({ini!r})")
            expect_equal(got, [adobe_close(pdf)], f"macro ({ini!r})")
            expect_equal(texts(after_binding(ctx, main, host.messages()[first:])),
                         [(LOG, "DDEcall acroview, control " + adobe_close(pdf))], f"log ({ini!r})")
        # No server answering and nothing associated with .pdf.
        server.kill()
        settings(bin_dir, DEFAULT_INI)
        first = len(host.messages())
        act(ctx, main, 3)
        expect_equal(texts(after_binding(ctx, main, host.messages()[first:])),
                     [(LOG, "DDEcall Cannot connect to Adobe")], "no server")
        # No PDF: no attempt at all.
        main.with_suffix(".pdf").unlink()
        server = ctx.start(ctx.standin("acrobat"), ["--service", "AcroviewR0"], ready="acrobat")
        before = len(logs.dde_events(ctx.log_dir, "acrobat"))
        first = len(host.messages())
        act(ctx, main, 3)
        rest = after_binding(ctx, main, host.messages()[first:])
    expect_equal(rest, [], "no PDF: no report")
    expect_equal(logs.dde_events(ctx.log_dir, "acrobat")[before:], [], "no PDF: no DDE")
    expect_equal(answerer.dialogs(), [], "no dialog")


# Bounding boxes ------------------------------------------------------------

def images(folder, names, when=IMAGE_TIME):
    for name in names:
        path = write(folder / name, "img")
        os.utime(path, (when, when))


def names_of(parameters):
    """The file names of an extractbb parameter string, each "name " or
    "\"name with blanks\" "; the form is checked."""
    expect(re.fullmatch(r'(?:(?:"[^"]+"|[^" ]+) )+', parameters), f"form of {parameters!r}")
    return [a or b for a, b in re.findall(r'"([^"]+)" |([^" ]+) ', parameters)]


def checked_run(ctx, main, run, line, what):
    """The names one batch run got; its log line, its program (the one on
    the search path) and its folder checked."""
    expect(line.startswith("extractbb "), f"{what}: log line {line!r}")
    parameters = line[len("extractbb "):]
    program = run.cmd[:len(run.cmd) - len(parameters) - 1].strip('"')
    expect(run.cmd.endswith(" " + parameters), f"{what}: parameters as logged")
    expect_equal(program.lower(), ctx.win(ctx.standin("extractbb")).lower(), f"{what}: program")
    expect_equal(run.cwd.rstrip("\\").lower(), ctx.win(main.parent).lower(), f"{what}: folder")
    return names_of(parameters)


def numbered(prefix, count, extension):
    return [f"{prefix}{i:02d}.{extension}" for i in range(count)]


# images in the project folder, (show state, number of names) of each run in order
BATCH_CASES = [
    ("twenty", numbered("p", 20, "jpg"), [(0, 20)]),
    ("twenty-one", numbered("p", 21, "jpg"), [(0, 20), (1, 1)]),
    ("jpg then png", numbered("p", 2, "png") + numbered("q", 3, "jpg"), [(1, 3), (1, 2)]),
    ("every kind", ["a.pdf", "my fig.png", "b c.jpg"], [(1, 1), (1, 1), (1, 1)]),
    ("no image", [], []),
]


@scenario
def make_bb_runs_extractbb_in_batches_of_twenty(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    with ctx.host() as host, ctx.dialogs("no") as answerer:
        for name, files, expected in BATCH_CASES:
            main = project(ctx, name)
            images(main.parent, files)
            runs_before = len(logs.launches(ctx.log_dir, "extractbb"))
            first = len(host.messages())
            act(ctx, main, 5)
            rest = after_binding(ctx, main, host.messages()[first:])
            # Each run was awaited: they are all written down by now.
            runs = logs.launches(ctx.log_dir, "extractbb")[runs_before:]
            lines = launch_lines(rest)
            expect_equal(len(runs), len(expected), f"{name}: runs {runs}")
            expect_equal(len(lines), len(expected), f"{name}: log lines {lines}")
            seen = []
            for (show, count), run, line in zip(expected, runs, lines):
                seen.append(checked_run(ctx, main, run, line, f"{name}: {run.cmd!r}"))
                expect_equal((run.show, len(seen[-1])), (show, count), f"{name}: {run.cmd!r}")
            expect_equal(sorted(n for run_names in seen for n in run_names), sorted(files),
                         f"{name}: every image once")
            expect_equal([{Path(n).suffix for n in run_names} for run_names in seen],
                         [{Path(run_names[0]).suffix} for run_names in seen],
                         f"{name}: one kind per run")
            order = [Path(run_names[0]).suffix for run_names in seen]
            expect_equal(order, sorted(order, key=[".jpg", ".png", ".pdf"].index),
                         f"{name}: jpg, then png, then pdf")
            for image in files:
                expect((main.parent / (Path(image).stem + ".bb")).exists(), f"{name}: {image}.bb")
    expect_equal(answerer.dialogs(), [], "no subfolder, no question")


def plant(ctx, folder):
    """Programs in the project named like the ones Pelvane runs: the fake
    extractbb logs to kpsewhich.log, the fake cmd to cmd.log."""
    shutil.copy(ctx.standin("kpsewhich"), folder / "extractbb.exe")
    shutil.copy(ctx.standin("viewer"), folder / "cmd.exe")


def planted_runs(ctx):
    return ([line for line in logs.kpsewhich_calls(ctx.log_dir) if "extractbb" in line.lower()] +
            logs.lines(ctx.log_dir, "cmd.log"))


def hide(ctx, folder):
    folder.mkdir(parents=True, exist_ok=True)
    ctx.tool("attrib", ["+h", ctx.win(folder)])
    listed = ctx.tool("cmd", ["/c", "dir /b /ad-h " + ctx.win(folder.parent)]).stdout.decode()
    expect(folder.name not in listed.split(), f"{folder.name} could not be hidden: {listed!r}")


@scenario
def make_bb_asks_only_about_visible_subfolders(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "proj")
    images(main.parent, ["a.jpg", "b c.png"])
    images(main.parent / "figures", ["sub.jpg"])
    plant(ctx, main.parent)
    for folder in (".git", "cache"):
        hide(ctx, main.parent / folder)
    # The visible folder moved away first: the hidden ones alone ask nothing.
    shutil.move(main.parent / "figures", ctx.work / "figures")
    with ctx.host() as host:
        with ctx.dialogs("no") as answerer:
            act(ctx, main, 5)
            expect_equal(answerer.dialogs(), [], "hidden folders only: no question")
            for image in ("a", "b c"):
                (main.parent / (image + ".bb")).unlink()
            shutil.move(ctx.work / "figures", main.parent / "figures")
            first = len(host.messages())
            act(ctx, main, 5)
            asked = answerer.wait_dialogs(1)
            rest = after_binding(ctx, main, host.messages()[first:])
    expect_equal(shown(asked), [(ASK_SUBFOLDERS, ["Yes", "No"])], "the question")
    runs = logs.launches(ctx.log_dir, "extractbb")
    expect_equal(len(runs), 4, f"jpg and png runs, twice: {runs}")
    got = [checked_run(ctx, main, run, line, f"after No, run {i}")
           for i, (run, line) in enumerate(zip(runs[2:], launch_lines(rest)))]
    expect_equal(got, [["a.jpg"], ["b c.png"]], "No: this folder's images only")
    expect(not (main.parent / "figures" / "sub.bb").exists(), "No: the subfolder left alone")
    expect_equal(planted_runs(ctx), [], "the project's own extractbb and cmd never ran")


def for_cmd(path):
    """A program's path as cmd's line must hold it: quoted where a blank
    would split it or cmd would read a character of it as its own."""
    return f'"{path}"' if re.search(r'[ \t,;=&|<>^()]', path) else path


# what, the folder holding the extractbb on the search path (None: the
# stand-ins'), the images of the tree relative to the project folder
LOOP_CASES = [
    ("the tree", None,
     ["a.jpg", "b c.png", "figures/f.pdf", "figures/g.JPG", "figures/deep dir/h.png"]),
    # Outside quotes cmd would split the loop's line at the & and eat the ^.
    ("an extractbb whose folder cmd would misread", "R&D^tools", ["a.jpg", "figures/f.png"]),
]


@scenario
def make_bb_yes_runs_one_loop_over_the_tree(ctx):
    host_folder(ctx, ini=DEFAULT_INI)
    with ctx.host() as host, ctx.dialogs("yes") as answerer:
        for number, (what, tools, tree) in enumerate(LOOP_CASES):
            main = project(ctx, f"proj{number}")
            for relative in tree:
                images(main.parent / Path(relative).parent, [Path(relative).name])
            write(main.parent / "figures" / "notes.txt", "not an image")
            plant(ctx, main.parent)
            # The driver's own folder is searched first: where the one on PATH
            # is to be found, the driver runs from a folder of its own.
            driver = None
            if tools:
                (ctx.work / tools).mkdir()
                shutil.copy(ctx.standin("extractbb"), ctx.work / tools / "extractbb.exe")
                ctx.env["WINEPATH"] = ctx.win(ctx.work / tools)
                extractbb = ctx.win(ctx.work / tools / "extractbb.exe")
                driver = ctx.work / f"driver{number}" / "action_driver.exe"
                driver.parent.mkdir()
                shutil.copy(ctx.standin("action_driver"), driver)
                shutil.copy(ctx.standin("kpsewhich"), driver.parent / "kpsewhich.exe")
            else:
                ctx.env.pop("WINEPATH", None)
                extractbb = ctx.win(ctx.standin("extractbb"))
            before = len(logs.launches(ctx.log_dir, "extractbb"))
            first, seen = len(host.messages()), len(answerer.dialogs())
            act(ctx, main, 5, driver)
            asked = answerer.wait_dialogs(seen + 1)[seen:]
            # The loop is not awaited: its runs come after the action's end. It
            # starts a program per image, seconds each on a loaded machine.
            runs = ctx.wait_for(
                lambda: len(logs.launches(ctx.log_dir, "extractbb")[before:]) >= len(tree) and
                logs.launches(ctx.log_dir, "extractbb")[before:], timeout=120,
                what=f"{what}: a run per image")
            for relative in tree:
                ctx.wait_for((main.parent / relative).with_suffix(".bb"), timeout=60,
                             what=f"{what}: {relative} box")
            rest = after_binding(ctx, main, host.messages()[first:])
            expect_equal(shown(asked), [(ASK_SUBFOLDERS, ["Yes", "No"])], f"{what}: the question")
            loop = f'for /r .\\ %I in (*.jpg *.pdf *.png) do {for_cmd(extractbb)} -p "%~fI" '
            expect_equal(launch_lines(rest), [loop], f"{what}: log line")
            expect_equal(len(runs), len(tree), f"{what}: one run per image")
            got = []
            for run in runs:
                match = re.fullmatch(r'(.+?) -p "([^"]+)"\s*', run.cmd)
                expect(match and match.group(1).strip('"').lower() == extractbb.lower(),
                       f"{what}: run by its full path: {run.cmd!r}")
                got.append(match.group(2).lower())
            expect_equal(sorted(got), sorted(ctx.win(main.parent / r).lower() for r in tree),
                         f"{what}: every image of the tree, by full path")
            expect(not (main.parent / "figures" / "notes.bb").exists(), f"{what}: only images")
            expect_equal(planted_runs(ctx), [],
                         f"{what}: the project's own extractbb and cmd never ran")


# One listing against the rule --------------------------------------------

# image, time of its .bb against the image's (None: no .bb; "folder": a
# folder of that name), the .bb's own name when it differs in case, the
# attributes given to the .bb, whether extractbb gets the image (None: as
# the system's search finds it, which may be by a short name). Each image
# has a stem of its own: images of one stem share their .bb.
BOX_CASES = [
    ("newer.png", 3600, None, "", False),
    ("equal.png", 0, None, "", False),
    ("stale.png", -2, None, "", True),  # older by one step of the two-second file times
    ("long stale.png", -3600, None, "", True),
    ("old.jpg", -3600, None, "", True),
    ("no box.png", None, None, "", True),
    ("missing.pdf", None, None, "", True),
    ("kept.jpg", 0, None, "", False),
    ("redo.jpg", -60, None, "", True),
    ("Case.png", 0, "case.BB", "", False),
    ("Upper.jpg", -60, "UPPER.bb", "", True),
    ("hidden.png", 0, None, "+h", False),
    ("hidden stale.jpg", -2, None, "+h", True),
    ("read only.jpg", 0, None, "+r", False),
    ("dir.png", "folder", None, "", True),
    ("v.1.2.pdf", 10, None, "", False),
    ("pic.jpgx", None, None, "", None),
    ("later.pdf", 0, None, "", False),
    ("fresh.jpg", None, None, "", True),
    # Outside ASCII: é and É are one letter to the system's caseless
    # comparison, whatever an ASCII one says. (Names that sort alike by
    # character code and by the locale's rules: dir sorts by the second.)
    ("\u00e9t\u00e9.png", 3600, "\u00c9T\u00c9.bb", "", False),
    ("z\u00e0 jour.pdf", -60, "Z\u00c0 JOUR.bb", "", True),
]


def checked(ctx, args):
    """The output of a helper cmd /c command, which must succeed."""
    return ctx.tool("cmd", ["/c"] + args).stdout.decode("cp1252")


def by_the_rule(ctx, folder):
    """The names each extractbb run gets by the rule: the system's search
    for each kind (dir lists what FindFirstFile finds, 8.3 aliases, hidden
    entries and folders included, in its order), each image kept when its
    .bb, found by name without regard to case, is a file no older than the
    image."""
    entries = os.listdir(folder)
    runs = []
    for kind in ("jpg", "png", "pdf"):
        # (The fixture holds every kind, so that dir finds something.)
        found = checked(ctx, ["dir /b /a " + ctx.win(folder / f"*.{kind}")])
        names = []
        for image in [line for line in found.splitlines() if line]:
            box_name = image[:image.rfind(".")] + ".bb"
            exact = box_name if box_name in entries else None
            box_name = exact or next((e for e in entries if e.lower() == box_name.lower()), None)
            box_path = folder / box_name if box_name else None
            image_time = (folder / image).stat().st_mtime if (folder / image).is_file() else -1
            fresh = (box_path is not None and box_path.is_file()
                     and box_path.stat().st_mtime >= image_time)
            if not fresh:
                names.append(image)
        if names:
            runs.append(names)
    return runs


@scenario
def make_bb_starts_the_images_whose_box_is_missing_or_older(ctx):
    # All from one listing of the folder, against the rule.
    host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "listing")
    folder = main.parent
    for image, box_time, box_name, attributes, _ in BOX_CASES:
        images(folder, [image])
        if box_time is None:
            continue
        box_path = folder / (box_name or Path(image).stem + ".bb")
        if box_time == "folder":
            box_path.mkdir()
            continue
        write(box_path, "%%BoundingBox: 0 0 1 1\n")
        if attributes:
            ctx.tool("attrib", [attributes, ctx.win(box_path)])
        os.utime(box_path, (IMAGE_TIME + box_time, IMAGE_TIME + box_time))
    hidden = checked(ctx, ["dir /b /a:h " + ctx.win(folder)]).split()
    expect("hidden.bb" in hidden, f"hidden.bb could not be hidden: {hidden}")
    expected = by_the_rule(ctx, folder)
    expect(len(expected) == 3 and sum(map(len, expected)) >= 7,
           f"the fixture mixes every kind: {expected}")
    with ctx.host() as host, ctx.dialogs("no") as answerer:
        act(ctx, main, 5)  # a folder "dir.bb": the question, answered No
        # The action has ended, so every dialog it showed was answered.
        expect_equal(shown(answerer.dialogs()), [(ASK_SUBFOLDERS, ["Yes", "No"])],
                     "the question alone")
        rest = after_binding(ctx, main, host.messages())
    runs, lines = logs.launches(ctx.log_dir, "extractbb"), launch_lines(rest)
    expect_equal(len(runs), len(expected), f"one run per kind: {runs}")
    got = [checked_run(ctx, main, run, line, f"run {i}")
           for i, (run, line) in enumerate(zip(runs, lines))]
    expect_equal(got, expected, "the starts of the rule, in its order")
    expect_equal([run.show for run in runs], [1] * len(runs), "each a last, partial batch")
    for image, box_time, box_name, _, stale in BOX_CASES:
        if stale is not None:
            expect_equal(any(image in names for names in got), stale, f"{image}: started")
        if stale is False and box_time is not None:
            box_path = folder / (box_name or Path(image).stem + ".bb")
            expect_equal(box_path.stat().st_mtime, IMAGE_TIME + box_time,
                         f"{image}: its box left alone")


@scenario
def make_bb_each_pass_sees_the_boxes_the_earlier_passes_made(ctx):
    # One stem in every kind: the jpg pass's Plot.bb makes Plot.png and
    # Plot.pdf up to date, so extractbb runs twice, and Plot.bb describes
    # the JPEG.
    host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "passes")
    folder = main.parent
    images(folder, ["Plot.jpg", "Plot.png", "Plot.pdf", "Map.png"], when=time.time() - 2 * 3600)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        act(ctx, main, 5)
        rest = after_binding(ctx, main, host.messages())
    runs, lines = logs.launches(ctx.log_dir, "extractbb"), launch_lines(rest)
    got = [checked_run(ctx, main, run, line, f"run {i}")
           for i, (run, line) in enumerate(zip(runs, lines))]
    expect_equal(got, [["Plot.jpg"], ["Map.png"]], "the starts of the rule")
    expect_equal(len(runs), 2, f"two runs: {runs}")
    for name in ("Plot.bb", "Map.bb"):
        expect((folder / name).is_file(), f"{name} made")
    expect_equal(answerer.dialogs(), [], "no dialog")


@scenario
def make_bb_passes_names_that_read_as_options_as_files(ctx):
    # The stand-in extractbb reads an argument that begins with '-' as an
    # option, as the real one does: each name must reach it as a file.
    host_folder(ctx, ini=DEFAULT_INI)
    main = project(ctx, "odd names")
    folder = main.parent
    names = ["-1.png", "--help.png", " lead.png", "-a b.png", "plain.png"]
    images(folder, names)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        act(ctx, main, 5)
        rest = after_binding(ctx, main, host.messages())
    runs, lines = logs.launches(ctx.log_dir, "extractbb"), launch_lines(rest)
    expect_equal(len(runs), 1, f"one run: {runs}")
    parameters = lines[0][len("extractbb "):] if lines else ""
    expect_equal(sorted(re.findall(r'"[^"]+" |[^" ]+ ', parameters)),
                 sorted(['.\\-1.png ', '.\\--help.png ', '" lead.png" ', '".\\-a b.png" ',
                         'plain.png ']), "the names as extractbb gets them")
    for name in names:
        expect((folder / (name[:-4] + ".bb")).is_file(), f"{name!r}: its .bb made")
    expect_equal(answerer.dialogs(), [], "no dialog")
