"""The SyncTeX reader on the real Windows layer (synctex_driver): the file
is opened with full sharing, so that a compile can move it aside or delete
it while it is read, and the read goes on with the bytes it opened; gzip or
plain is told by the bytes, never by the name; a cut file is named as
such."""

import gzip
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, scenario  # noqa: E402

NAME = "C:/doc/./main.tex"


def synctex_text(pages, last_line):
    """`pages` sheets; line 3 on page 2 and `last_line` on the last page only."""
    out = ["SyncTeX Version:1", f"Input:1:{NAME}", "Output:pdf", "Magnification:1000", "Unit:1",
           "X Offset:0", "Y Offset:0", "Content:"]
    for page in range(1, pages + 1):
        line = 3 if page == 2 else last_line if page == pages else 100 + page
        out += [f"!{page * 97}", f"{{{page}", f"[1,1:{page},0:100,100,0",
                f"(1,{line}:{page * 13},{page * 7}:100,10,0", f"$1,{line}:{page * 31},{page * 7}",
                ")", "]", f"}}{page}"]
    out += ["Postamble:", f"Count:{pages}", "Post scriptum:"]
    return ("\n".join(out) + "\n").encode()


def run_driver(ctx, path, line, *extra):
    result = ctx.run(ctx.standin("synctex_driver"), [ctx.win(path), str(line), NAME, *extra])
    expect_equal(result.code, 0, "synctex_driver's exit code")
    return result.stdout.decode().splitlines()


@scenario
def synctex_file_is_read_while_a_compile_moves_or_deletes_it(ctx):
    old = gzip.compress(synctex_text(400, 500), mtime=0)
    new = gzip.compress(synctex_text(7, 500), mtime=0)
    expect(len(old) > 2 * 4096, f"the old file spans several reads ({len(old)} bytes)")
    # A compile that moves the old file aside and its own into the name,
    # and one that deletes the old file.
    for how in ("move", "delete"):
        folder = ctx.work / how
        folder.mkdir()
        target = folder / "main.synctex.gz"
        busy = folder / "main.synctex(busy)"
        aside = folder / "main.synctex.gz.old"
        target.write_bytes(old)
        busy.write_bytes(new)
        if how == "move":
            steps = ["--move", ctx.win(target), ctx.win(aside), "--move", ctx.win(busy), ctx.win(target)]
            done = ["moved=1", "moved=1"]
        else:
            steps = ["--delete", ctx.win(target)]
            done = ["deleted=1"]
        lines = run_driver(ctx, target, 500, *steps)
        expect_equal(lines[: 2 + len(done)],
                     ["open=0", *done, "format=gzip postamble=1 pages=400 inputs=1"],
                     f"{how}: opened, {how}d during the read, read to the old file's end")
        # Line 500 is on the old file's last page: every byte it opened was read.
        expect_equal(lines[2 + len(done):], ["view=400 line=500"], f"{how}: the page of the old file")
        if how == "move":
            expect_equal(target.read_bytes(), new, "the compile's file is in place")
            expect_equal(aside.read_bytes(), old, "the old file, moved aside, is whole")
        else:
            expect(not target.exists(), "the old file is gone once the read has ended")


@scenario
def synctex_format_by_bytes_and_a_cut_file(ctx):
    folder = ctx.work / "doc"
    folder.mkdir()
    text = synctex_text(3, 9)
    packed = gzip.compress(text, mtime=0)
    cases = [
        # name, bytes, what the driver says after "open=0"
        ("plain-named.synctex.gz", text, ["format=plain postamble=1 pages=3 inputs=1", "view=2 line=3"]),
        ("gzip-named.synctex", packed, ["format=gzip postamble=1 pages=3 inputs=1", "view=2 line=3"]),
        ("cut.synctex.gz", packed[: len(packed) // 2], None),
        ("missing.synctex.gz", None, None),
    ]
    for name, data, expected in cases:
        path = folder / name
        if data is not None:
            path.write_bytes(data)
        lines = run_driver(ctx, path, 3)
        if data is None:
            expect_equal(lines, ["open=2"], f"{name}: ERROR_FILE_NOT_FOUND")
        elif expected is None:
            expect_equal(lines[0], "open=0", f"{name}: opened")
            expect("problem=synctex-truncated" in lines, f"{name}: named as cut: {lines}")
        else:
            expect_equal(lines, ["open=0"] + expected, name)
