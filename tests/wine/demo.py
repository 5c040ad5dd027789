#!/usr/bin/env python3
"""The demo: a forward search, end to end, under Wine.

Starts the stand-in host (Tovarin) and a stand-in SumatraPDF that serves
DDE, runs the real Pelvane.exe on demo/thesis/chapters/intro.tex at line
120, column 4, and prints what the host and the viewer received.

    demo.py [--build-dir build] [--arch i686|x86_64] [--real-viewer]

Without --arch it runs the i686 build (the one users install) where this
machine runs 32-bit programs, and the x86_64 build where it does not.

With --real-viewer it drives the real SumatraPDF instead (fetched by
scripts/get-viewer.sh) over a book pdflatex makes, lets Pelvane start it,
and prints the page it landed on: the 32-bit SumatraPDF 3.4.6 with the
i686 build, the 64-bit 3.3.3 with the x86_64 build, so that it runs on
every machine.
"""

import argparse
import shutil
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))

from harness import Context, Prefix, bits, logs, namespace  # noqa: E402
from harness import real_viewer as real  # noqa: E402
from harness.errors import ScenarioFailure  # noqa: E402
from harness.wine import DEFAULT_LOCALE, desktop_keeper  # noqa: E402

KINDS = {10: "log", 20: "file", 30: "compile mode"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build"))
    parser.add_argument("--arch", choices=("i686", "x86_64"))
    parser.add_argument("--real-viewer", action="store_true",
                        help="drive the real SumatraPDF and show the page it lands on")
    options = parser.parse_args()
    build = Path(options.build_dir).resolve()

    support = bits.support()
    # Every Wine call is made as harness.namespace says: the demo starts
    # again there, once (the 32-bit build through qemu where it needs it).
    namespace.enter(support)
    print(bits.describe(support))
    if options.arch:
        arch, why = options.arch, "asked for with --arch"
    elif support.can:
        arch, why = "i686", "the build users install"
    else:
        arch, why = "x86_64", "this machine cannot run the i686 build"
    if arch == "i686" and not support.can:
        print(f"The i686 build cannot run here: {support.why}.")
        return 1
    print(f"Running the {arch} build ({why}).")
    viewer_bits = 32 if arch == "i686" else 64
    if options.real_viewer:
        print(f"Driving the real {real.describe(viewer_bits)}, of the build's own bitness.")
        problems = real.missing(build, viewer_bits)
        if problems:
            print("The real SumatraPDF cannot be driven: " + "; ".join(problems) + ".")
            return 1

    prefix = Prefix(build / "wine" / "demo-prefix")
    print("Preparing a private Wine prefix (the first time takes a while)...")
    prefix.prepare(keep=True, keeper=desktop_keeper(build))
    ctx = Context(prefix, build, arch, build / "wine" / "demo", DEFAULT_LOCALE)
    try:
        if options.real_viewer:
            return real_viewer_demo(ctx, arch, viewer_bits)
        project = ctx.work / "thesis"
        shutil.copytree(ROOT / "demo" / "thesis", project)
        bin_dir = ctx.work / "bin"
        bin_dir.mkdir()
        shutil.copy(ctx.host_exe("full"), bin_dir / "Tovarin.exe")
        (bin_dir / "Tovarin.ini").write_bytes(
            b"[TeXSystem]\r\nuserDefinedPDFViewer=C:\\Program Files\\SumatraPDF\\SumatraPDF.exe\r\n")
        ctx.env["VESKO_BIN"] = ctx.win(bin_dir)

        ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
        chapter = project / "chapters" / "intro.tex"
        with ctx.host() as host, ctx.dialogs("ok") as answerer:
            print(f"\nHost window: {host.title!r}")
            print(f"Running: Pelvane.exe {ctx.win(chapter)} 120 4   ({arch} build)")
            result = ctx.run(ctx.pelvane, [ctx.win(chapter), "120", "4"])
            ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir), what="the viewer's command")
            messages = host.messages()
            dialogs = answerer.dialogs()

        print(f"Exit code: {result.code}")
        print("\nThe host received (WM_COPYDATA, kind / bytes / text):")
        for m in messages:
            text = m.data.rstrip(b"\0").decode("cp1252", errors="replace")
            print(f"  {m.kind:>2} {KINDS.get(m.kind, '?'):<12} cb={m.cb:<4} {text}")
        print("\nThe viewer received (DDE execute, SUMATRA/control):")
        for command in logs.dde_executes(ctx.log_dir):
            print(f"  {command}")
        for d in dialogs:
            print(f"\nDialog shown: {d.caption}: {d.text}")
        if not real.missing(build, viewer_bits):
            print(f"\nThe real {real.describe(viewer_bits)} is installed: "
                  "--real-viewer shows the page it lands on.")
        ok = result.code == 0 and messages and logs.dde_executes(ctx.log_dir)
        return 0 if ok else 1
    finally:
        ctx.close()
        prefix.stop()


def real_viewer_demo(ctx, arch, viewer_bits):
    """The forward search into the real viewer, which Pelvane starts from
    the path configured in Tovarin.ini; the viewer is then closed and what
    it recorded (file and page) is printed."""
    try:
        tools = real.require(ctx.build_dir, viewer_bits)
        print("Making a six-page book with pdflatex (main file, a part, a chapter)...")
        project = real.make_project(tools, ctx.work / "book")
        viewer = real.portable_viewer(tools, ctx.work / "Sumatra PDF")
        bin_dir = ctx.work / "bin"
        bin_dir.mkdir()
        shutil.copy(ctx.host_exe("full"), bin_dir / "Tovarin.exe")
        (bin_dir / "Tovarin.ini").write_bytes(
            f"[TeXSystem]\r\nuserDefinedPDFViewer={ctx.win(viewer)}\r\n".encode("cp1252"))
        ctx.env["VESKO_BIN"] = ctx.win(bin_dir)

        line = real.LINES["results"]
        source = project.folder / line.file
        with ctx.host() as host, ctx.dialogs("ok") as answerer:
            print(f"\nHost window: {host.title!r}")
            print(f"Running: Pelvane.exe {ctx.win(source)} {line.line} 1   ({arch} build)")
            result = ctx.run(ctx.pelvane, [ctx.win(source), str(line.line), "1"])
            real.wait_for_frame(ctx, title=project.pdf.name)
            real.close_viewer(ctx)
            dialogs = answerer.dialogs()
        state = real.recorded_state(real.read_settings(viewer), ctx.win(project.pdf))
    except ScenarioFailure as failure:
        print(f"The real viewer's demo failed: {failure}")
        return 1
    print(f"Exit code: {result.code}")
    print(f"\nThe real {real.describe(viewer_bits)}, started by Pelvane, recorded when closed:")
    print(f"  file {state.get('FilePath')}")
    print(f"  page {state.get('PageNo')}   (pdflatex put {line.file} line {line.line} "
          f"on page {line.page})")
    for d in dialogs:
        print(f"\nDialog shown: {d.caption}: {d.text}")
    return 0 if result.code == 0 and state.get("PageNo") == str(line.page) else 1


if __name__ == "__main__":
    sys.exit(main())
