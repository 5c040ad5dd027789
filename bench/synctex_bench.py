#!/usr/bin/env python3
"""The SyncTeX reader against TeX Live's `synctex view` on one large file.

Makes a real book with pdflatex, then a large SyncTeX file from its sheets
(repeated with new page numbers, each copy's source lines moved on, so
that every line has its own page), plain and gzip, both SIZE_MB on disk.
Then, for the same line (one on the last pages), runs natively, one after
the other, RUNS times each: the reader (tests/synctex/synctex_page, a
Release build) and `synctex view -i LINE:0:NAME -o PDF`. Prints the
median wall time and the peak resident set of each side (GNU time's
reading, the same for both) and checks that both name the same page.

    python3 bench/synctex_bench.py [--size-mb 50] [--runs 5] [--format plain|gzip|both]
"""
import argparse
import gzip
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINES_PER_COPY = 1000

BOOK = r"""\documentclass{book}
\begin{document}
""" + "\n".join(
    (r"\chapter{Part %d}" % c) + "\n" + "\n\n".join(
        " ".join(f"w{c}x{p}x{i}" for i in range(60)) + (r"\footnote{A note.}" if p % 7 == 0 else "")
        for p in range(25))
    for c in range(6)) + "\n\\end{document}\n"


def build_tool():
    build = os.path.join(ROOT, "build", "bench-native")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j4", "--target", "synctex_page"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "tests", "synctex", "synctex_page")


def make_book(folder):
    with open(os.path.join(folder, "book.tex"), "w") as out:
        out.write(BOOK)
    subprocess.run(["pdflatex", "-synctex=-1", "-interaction=nonstopmode", "book.tex"], cwd=folder,
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "book.synctex"), "rb") as text:
        return text.read().decode("latin-1")


RECORD = re.compile(r"^([\[(vhkgrx$])1,(\d+)", re.M)


def make_large(book, size, path_plain, path_gzip, formats):
    """The book's sheets, repeated: returns (name, line asked, copies)."""
    head, rest = book.split("Content:\n", 1)
    body, _ = rest.split("Postamble:", 1)
    first = body.index("{")
    sheets = body[first:]
    name = re.search(r"^Input:1:(.*)$", head, re.M).group(1)
    pages = len(re.findall(r"^\{\d+$", sheets, re.M))
    outputs = []
    if "plain" in formats:
        outputs.append(open(path_plain, "wb"))
    if "gzip" in formats:
        outputs.append(gzip.open(path_gzip, "wb", compresslevel=6))
    written_plain = 0
    copy = 0

    def write(text):
        data = text.encode("latin-1")
        for out in outputs:
            out.write(data)
        return len(data)

    written_plain += write(head + "Content:\n")
    # Stops at `size` bytes of the plain text, or, for gzip alone, of the
    # compressed file on disk.
    def big_enough():
        if "plain" in formats:
            return written_plain >= size
        outputs[0].flush()
        return os.path.getsize(path_gzip) >= size

    while copy == 0 or not big_enough():  # at least one copy
        offset = copy * LINES_PER_COPY
        page_base = copy * pages
        text = re.sub(r"^([{}])(\d+)$", lambda m: m.group(1) + str(int(m.group(2)) + page_base),
                      sheets, flags=re.M)
        text = RECORD.sub(lambda m: f"{m.group(1)}1,{int(m.group(2)) + offset}", text)
        written_plain += write(text)
        copy += 1
    write("Postamble:\nCount:0\nPost scriptum:\n")
    for out in outputs:
        out.close()
    # A line of the last copy, well inside its text.
    asked = (copy - 1) * LINES_PER_COPY + 40
    return name, asked, copy * pages


def measure(command, cwd):
    """Wall time and peak resident set of one run. The peak comes from GNU
    time (package `time`), a small parent: a child forked from Python
    starts with Python's own pages counted."""
    report = os.path.join(cwd, "peak.txt")
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed: {result.returncode}")
    with open(report) as peak:
        kib = int(peak.read().split()[-1])
    return elapsed, kib * 1024, result.stdout.decode("latin-1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mb", type=float, default=50)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--format", choices=["plain", "gzip", "both"], default="both")
    args = parser.parse_args()
    formats = ["plain", "gzip"] if args.format == "both" else [args.format]
    tool = build_tool()
    top = tempfile.mkdtemp(prefix="synctex-bench-")
    rows = []
    try:
        book = make_book(top)
        for fmt in formats:
            folder = os.path.join(top, fmt)
            os.makedirs(folder)
            plain = os.path.join(folder, "big.synctex")
            packed = os.path.join(folder, "big.synctex.gz")
            name, asked, pages = make_large(book, int(args.size_mb * 1e6), plain, packed, [fmt])
            target = plain if fmt == "plain" else packed
            # synctex view finds the file beside this PDF; any bytes will do.
            with open(os.path.join(folder, "big.pdf"), "wb") as pdf:
                pdf.write(b"%PDF-1.5\n")
            on_disk = os.path.getsize(target)
            reader, viewer = [], []
            reader_page = viewer_page = None
            for _ in range(args.runs):
                t, rss, out = measure([tool, target, name, str(asked)], folder)
                reader.append((t, rss))
                reader_page = re.search(r"^view \d+ (\S+)", out, re.M).group(1)
                t, rss, out = measure(["synctex", "view", "-i", f"{asked}:0:{name}", "-o", "big.pdf"],
                                      folder)
                viewer.append((t, rss))
                match = re.search(r"^Page:(\d+)$", out, re.M)
                viewer_page = match.group(1) if match else "none"
            if reader_page != viewer_page:
                sys.exit(f"{fmt}: the reader names page {reader_page}, synctex view {viewer_page}")
            rt = statistics.median(t for t, _ in reader)
            vt = statistics.median(t for t, _ in viewer)
            rm = max(m for _, m in reader)
            vm = max(m for _, m in viewer)
            rows.append((fmt, on_disk, pages, asked, reader_page, rt, vt, rm, vm,
                         min(t for t, _ in reader) / max(t for t, _ in viewer),
                         max(t for t, _ in reader) / min(t for t, _ in viewer)))
            os.remove(target)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    version = subprocess.run(["synctex", "help", "view"], capture_output=True, text=True).stdout
    print(f"{time.strftime('%d %B %Y')}, {os.cpu_count()} cores, {args.runs} runs each, "
          f"{version.splitlines()[0].strip()}")
    print("| file | pages | line (page) | reader (median) | synctex view (median) | "
          "time reader/view [range] | target | met | peak memory reader | peak memory synctex view |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for fmt, size, pages, asked, page, rt, vt, rm, vm, low, high in rows:
        ratio = rt / vt
        print(f"| {size / 1e6:.0f} MB {'.synctex.gz' if fmt == 'gzip' else '.synctex'} | {pages} | "
              f"{asked} ({page}) | {rt * 1000:.0f} ms | {vt * 1000:.0f} ms | {ratio:.3f} "
              f"[{low:.3f}-{high:.3f}] | <= 1.0 | {'yes' if ratio <= 1.0 else 'NO'} | "
              f"{rm / 2**20:.1f} MiB | {vm / 2**20:.0f} MiB |")


if __name__ == "__main__":
    main()
