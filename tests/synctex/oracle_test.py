#!/usr/bin/env python3
"""The SyncTeX reader names the page of `synctex view`'s first result.

Makes documents with pdflatex (a book with \\include and \\input from
subfolders, a main file and an input whose names hold a blank, lines in
the preamble, floats, footnotes, math, a two-column part; and a
two-column article), then, for every line of every source file, asks TeX
Live's `synctex view -i LINE:0:NAME -o PDF` and the reader (through
synctex_page) and checks that both name the same page, or both none. The
reader reads the gzip file pdflatex wrote and a plain copy of it.

    oracle_test.py --tool build/native/tests/synctex/synctex_page [--keep DIR]
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile


def words(seed, count):
    return " ".join(f"w{seed}x{i}" for i in range(count))


def paragraph_block(seed, paragraphs, lines_each):
    out = []
    for p in range(paragraphs):
        out.extend(words(f"{seed}p{p}l{l}", 9) for l in range(lines_each))
        out.append("")
    return out


BOOK_MAIN = [
    r"\documentclass{book}",
    r"% a comment in the preamble",
    r"\newcommand{\thing}{Thing}",
    r"\setcounter{secnumdepth}{2}",
    r"\begin{document}",
    r"\frontmatter",
    r"\chapter*{Preface}",
    *paragraph_block("pre", 2, 4),
    r"\mainmatter",
    r"\include{chapters/intro}",
    r"\include{chapters/methods}",
    r"\twocolumn",
    r"\chapter{Two columns}",
    r"\input{parts/two column}",
    r"\onecolumn",
    r"Closing words on their own line.",
    r"\end{document}",
]

INTRO = [
    r"\chapter{Introduction}",
    r"% a comment line in a chapter",
    *paragraph_block("in", 3, 5),
    r"A sentence with a footnote\footnote{The footnote's text, on the page",
    r"of its mark, spread over two source lines.} and more words after it.",
    "",
    r"\begin{figure}[t]",
    r"\centering",
    r"\fbox{A float}",
    r"\caption{A caption for the float}",
    r"\end{figure}",
    *paragraph_block("in2", 6, 6),
    r"\begin{itemize}",
    r"\item First item of a list",
    r"\item Second item, with $x^2 + y^2 = z^2$ inline math",
    r"\end{itemize}",
    r"\[ \sum_{i=1}^{n} i = \frac{n(n+1)}{2} \]",
    *paragraph_block("in3", 8, 6),
]

METHODS = [
    r"\chapter{Methods}",
    r"\section{A section}",
    *paragraph_block("me", 5, 6),
    r"\begin{figure}[p]",
    r"\centering\rule{4cm}{6cm}",
    r"\caption{A float on a page of its own}",
    r"\end{figure}",
    *paragraph_block("me2", 6, 7),
    r"Text\footnote{A footnote near a page break.} continues.",
    *paragraph_block("me3", 4, 6),
]

TWO_COLUMN = [
    r"\section{Left and right}",
    *paragraph_block("tc", 10, 6),
    r"\begin{figure*}[t]\centering\fbox{A float across both columns}\caption{Wide}\end{figure*}",
    *paragraph_block("tc2", 8, 6),
]

ARTICLE = [
    r"\documentclass[twocolumn]{article}",
    r"\title{An article}\author{Someone}",
    r"\begin{document}",
    r"\maketitle",
    *paragraph_block("ar", 10, 7),
    r"\begin{table}[b]\centering\begin{tabular}{|c|c|}\hline a & b\\ c & d\\\hline\end{tabular}",
    r"\caption{A table}\end{table}",
    *paragraph_block("ar2", 12, 7),
    r"\begin{equation} E = m c^2 \label{eq} \end{equation}",
    *paragraph_block("ar3", 6, 5),
    r"\end{document}",
]

DOCUMENTS = {
    "book": {
        "main": "my book.tex",
        "files": {
            "my book.tex": BOOK_MAIN,
            "chapters/intro.tex": INTRO,
            "chapters/methods.tex": METHODS,
            "parts/two column.tex": TWO_COLUMN,
        },
    },
    "article": {"main": "article.tex", "files": {"article.tex": ARTICLE}},
}


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=300)
    return result


def compile_document(folder, document):
    for name, lines in document["files"].items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
    # Twice, so that the references settle as a user's document would.
    for _ in range(2):
        result = run(["pdflatex", "-synctex=1", "-interaction=nonstopmode", document["main"]], folder)
        if result.returncode != 0:
            sys.exit(f"pdflatex failed on {document['main']}:\n{result.stdout[-3000:]}")
    stem = document["main"][:-4]
    return os.path.join(folder, stem + ".pdf"), os.path.join(folder, stem + ".synctex.gz")


def synctex_view_page(line, name, pdf, folder):
    result = run(["synctex", "view", "-i", f"{line}:0:{name}", "-o", pdf], folder)
    if result.returncode != 0:
        sys.exit(f"synctex view failed ({result.returncode}): {result.stderr}")
    match = re.search(r"^Page:(\d+)$", result.stdout, re.M)
    return int(match.group(1)) if match else None


def reader_pages(tool, synctex_file, name, lines):
    result = run([tool, synctex_file, name] + [str(line) for line in lines], None)
    if result.returncode != 0:
        sys.exit(f"synctex_page failed ({result.returncode}): {result.stderr}")
    pages = {}
    header = {}
    for text in result.stdout.splitlines():
        parts = text.split(" ")
        if parts[0] == "view":
            pages[int(parts[1])] = None if parts[2] == "none" else int(parts[2])
        else:
            header.setdefault(parts[0], []).append(" ".join(parts[1:]))
    return pages, header


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--keep", help="make the documents here and leave them")
    args = parser.parse_args()
    for program in ("pdflatex", "synctex"):
        if not shutil.which(program):
            sys.exit(f"{program} is missing: run scripts/setup.sh")
    tool = os.path.abspath(args.tool)
    top = args.keep or tempfile.mkdtemp(prefix="synctex-oracle-")
    failures = []
    compared = 0
    with_page = 0
    try:
        for doc, document in DOCUMENTS.items():
            folder = os.path.join(top, doc)
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            pdf, synctex_gz = compile_document(folder, document)
            plain = os.path.join(top, doc + "-plain.synctex")
            with gzip.open(synctex_gz, "rb") as packed, open(plain, "wb") as out:
                out.write(packed.read())
            _, header = reader_pages(tool, synctex_gz, "-", [])
            if header.get("format") != ["gzip"] or header.get("postamble") != ["yes"]:
                failures.append(f"{doc}: the gzip file read as {header}")
            if header.get("problem"):
                failures.append(f"{doc}: problems in a sound file: {header['problem']}")
            names = [n.split(" ", 1)[1] for n in header.get("input", [])]
            for name, lines in document["files"].items():
                # The Input: name as TeX wrote it: "<folder>/./<name>".
                written = [n for n in names if n.endswith("/" + name) and n.startswith(folder)]
                if len(written) != 1:
                    failures.append(f"{doc}: {name} is in the inputs {len(written)} times: {names}")
                    continue
                asked = list(range(1, len(lines) + 3))
                expected = {line: synctex_view_page(line, written[0], pdf, folder) for line in asked}
                for synctex_file in (synctex_gz, plain):
                    got, _ = reader_pages(tool, synctex_file, written[0], asked)
                    for line in asked:
                        compared += 1
                        if expected[line] is not None:
                            with_page += 1
                        if got.get(line, "missing") != expected[line]:
                            failures.append(
                                f"{doc}: {name}:{line} ({os.path.basename(synctex_file)}): "
                                f"synctex view says page {expected[line]}, the reader {got.get(line)}"
                            )
    finally:
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)
    print(f"synctex oracle: {compared} lines compared, {with_page} with a page, "
          f"{len(failures)} differences")
    for failure in failures[:60]:
        print("  " + failure)
    return 1 if failures or with_page == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
