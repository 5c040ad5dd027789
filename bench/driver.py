"""Pelvane's benchmarks under Wine: run by bench/run.sh, which builds the
floor and peakmem programs first. Never part of the tests' pass/fail: it
prints figures and says which targets were met, and exits 0 whenever the
measurements could be taken.

Every comparison runs its two sides in turn (A B A B ...) after warm-up
runs, quotes the medians, and takes the ratio A/B pair by pair: on a
shared machine the speed drifts, and only a ratio of neighbouring runs
holds still. Wall times are taken around the whole Windows process, Wine's
own start included, as the editor sees it.
"""

import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "wine"))

from harness import bits, logs, namespace  # noqa: E402
from harness import real_viewer as real  # noqa: E402
from harness.wine import Prefix, desktop_keeper  # noqa: E402

sys.path.insert(0, str(ROOT / "bench"))
import synctex_bench  # noqa: E402

INI = "[TeXSystem]\r\nuserDefinedPDFViewer=C:\\x\\SumatraPDF.exe\r\nPDFCloseWhenMakePDF=1\r\n"
LEADING = "% !TEX root = ../thesis.tex\n% !TEX program = pdflatex\n% chapter one\n" \
          "\\chapter{Introduction}\n\\label{ch:intro}\n"
BIG_BYTES = 500 * 1024 * 1024
IMAGES = {"jpg": 2000, "png": 2000, "pdf": 1000}  # half of each stale
BATCH = 20
BENCHMARKS = {"1": "1 forward search: Pelvane / floor",
              "2": "2 binding: 500 MB / 1 KB source",
              "3": "3 peak working set: Pelvane / floor",
              "4": "4 bounding boxes, 5000 images / the same extractbb starts (floor)",
              "5": "5 forward search into the real SumatraPDF: Pelvane / SumatraPDF -forward-search",
              "6": "6 host's version strings, 50 reads: the system's calls / mapped and parsed",
              "7": "7 Pelvane --check / synctex view, 50 MB SyncTeX file"}
VERSION_ROUNDS = 50
# The further rows of benchmarks 1 and 4.
ROWS = {"1cpu": "1 own processor time: Pelvane / floor",
        "1t": "1 forward search: Pelvane / floor with both lookups at once",
        "4u": "4 bounding boxes, every .bb up to date / one listing (floor)",
        "4ul": "4 every .bb up to date / both lookups at once, then one listing (floor)",
        "5cpu": "5 own processor time: Pelvane / SumatraPDF -forward-search",
        "5f": "5 the floor with both lookups at once / SumatraPDF -forward-search",
        "5pf": "5 Pelvane / the floor with both lookups at once",
        "5b": "5 the floor without kpsewhich / SumatraPDF -forward-search",
        "5cmd": "5 time until the viewer has Pelvane's command / SumatraPDF -forward-search",
        "5cmdb": "5 time until the viewer has Pelvane's command / the floor without kpsewhich"}
# The real viewer benchmark 5 drives for each build: its own bitness.
REAL_VIEWER_BITS = {"i686": 32, "x86_64": 64}


def median(values):
    return statistics.median(values)


def fmt_s(seconds):
    return f"{seconds * 1000:.0f} ms" if seconds < 10 else f"{seconds:.2f} s"


class Bench:
    def __init__(self, build, arch, prefix):
        self.build = build
        self.arch = arch
        self.prefix = prefix
        self.standins = build / arch / "standins"
        self.pelvane = build / arch / "Pelvane.exe"
        self.floor = build / f"bench-{arch}" / "floor.exe"
        self.peakmem = build / f"bench-{arch}" / "peakmem.exe"
        self.work = build / "bench" / "work" / arch
        shutil.rmtree(self.work, ignore_errors=True)
        self.log_dir = self.work / "logs"
        self.bin = self.work / "bin"
        for d in (self.log_dir, self.bin):
            d.mkdir(parents=True)
        shutil.copy(self.standins / "hosts" / "full" / "Tovarin.exe", self.bin / "Tovarin.exe")
        (self.bin / "Tovarin.ini").write_bytes(INI.encode("cp1252"))
        self.env = prefix.base_env()
        self.env.update(WINEPATH=prefix.to_windows(self.standins),
                        PELVANE_TEST_LOG_DIR=prefix.to_windows(self.log_dir),
                        VESKO_BIN=prefix.to_windows(self.bin))
        self.started = []

    # Processes --------------------------------------------------------------

    def command(self, exe, args=()):
        return self.prefix.command(exe, args)

    def start(self, exe, ready):
        ready_file = self.log_dir / f"{ready}.ready"
        ready_file.unlink(missing_ok=True)
        process = subprocess.Popen(self.command(exe), env=self.env, cwd=self.work,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.started.append(process)
        deadline = time.monotonic() + 60
        while not ready_file.exists():
            if process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit(f"{exe} did not become ready")
            time.sleep(0.05)
        return process

    def stop_started(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()  # by its own id
                process.wait(timeout=10)
        self.started.clear()

    def stop(self, process):
        if process in self.started:
            self.started.remove(process)
        if process.poll() is None:
            process.kill()  # by its own id
            process.wait(timeout=10)

    def run(self, command, cwd, capture=False):
        """(wall seconds, exit code, stdout, cpu seconds of the process itself)"""
        began = time.perf_counter()
        process = subprocess.Popen(command, env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        out = process.stdout.read() if capture else b""
        # wait4 rather than wait: the same reaping, with the child's own
        # processor time (Wine's server and the programs it starts are not in it).
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - began
        process.returncode = os.waitstatus_to_exitcode(status)
        if capture:
            process.stdout.close()
        return wall, process.returncode, out, usage.ru_utime + usage.ru_stime

    def paired(self, a, b, runs, warmup, cwd, before_a=None, after_a=None, again=False,
               before_b=None, after_b=None, other=None, others=None):
        """Times commands a and b in turn. Returns a dict of lists over the
        counted pairs: wall a/b, cpu a/b, ratio (wall a / wall b), cpu_ratio,
        code a/b. With `again`, b runs a second time after each pair (c):
        "noise" then holds c / b, what a ratio of two identical commands
        looks like on the machine at that moment. With `other`, that command
        runs last in each round (d), and "ratio_d" holds a / d; `others`
        ({key: command}) adds more such commands, each with its
        "ratio_<key>". The before/after hooks run around every run of their
        side, untimed."""
        names = ("a", "b", "c") if again else ("a", "b")
        extra = dict(others or {})
        if other:
            extra["d"] = other
        names += tuple(extra)
        hooks = {"a": (before_a, after_a), "b": (before_b, after_b)}
        out = {f"{k}_{n}": [] for k in ("wall", "cpu", "code") for n in names}
        for i in range(warmup + runs):
            for n in names:
                before, after = hooks.get(n, (None, None))
                if before:
                    before()
                wall, code, _, cpu = self.run({"a": a, **extra}.get(n, b), cwd)
                if after:
                    after()
                if i >= warmup:
                    out[f"wall_{n}"].append(wall)
                    out[f"cpu_{n}"].append(cpu)
                    out[f"code_{n}"].append(code)
        out["ratio"] = [x / y for x, y in zip(out["wall_a"], out["wall_b"])]
        out["cpu_ratio"] = [x / y for x, y in zip(out["cpu_a"], out["cpu_b"]) if y > 0]
        if again:
            out["noise"] = [x / y for x, y in zip(out["wall_c"], out["wall_b"])]
        for key in extra:
            out[f"ratio_{key}"] = [x / y for x, y in zip(out["wall_a"], out[f"wall_{key}"])]
            out[f"cpu_ratio_{key}"] = [x / y for x, y in zip(out["cpu_a"], out[f"cpu_{key}"])
                                       if y > 0]
        return out

    # Files -----------------------------------------------------------------

    def thesis(self, name, size):
        """A project folder with thesis.tex and chapters/intro.tex of `size` bytes."""
        folder = self.work / name
        (folder / "chapters").mkdir(parents=True, exist_ok=True)
        (folder / "thesis.tex").write_bytes(b"\\documentclass{book}\n")
        chapter = folder / "chapters" / "intro.tex"
        line = b"Some text of the chapter, as long as a line of prose usually is.\n"
        with open(chapter, "wb") as out:
            out.write(LEADING.encode("ascii"))
            left = size - len(LEADING)
            block = line * (1024 * 1024 // len(line))
            while left >= len(block):
                out.write(block)
                left -= len(block)
            out.write((line * (left // len(line) + 1))[:left])
        return chapter


class Results:
    def __init__(self):
        self.rows = []

    def add(self, arch, name, a, b, ratio, target, met, extra=""):
        self.rows.append((arch, name, a, b, ratio, target, met, extra))

    def print(self):
        head = ("arch", "benchmark", "A (median)", "B (median)", "A/B median [min-max]",
                "target", "met", "notes")
        rows = [head] + [tuple(str(c) for c in r) for r in self.rows]
        widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
        for n, r in enumerate(rows):
            print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
            if n == 0:
                print("  ".join("-" * w for w in widths))


def ratio_text(ratios):
    return f"{median(ratios):.3f} [{min(ratios):.3f}-{max(ratios):.3f}]"


def forward_search(bench, results, runs, warmup):
    chapter = bench.thesis("thesis", 1024)
    cwd = chapter.parent
    win = bench.prefix.to_windows(chapter)
    before = len(logs.dde_executes(bench.log_dir))
    a = bench.command(bench.pelvane, [win, "120", "4"])
    b = bench.command(bench.floor, [win, "120", "4"])
    d = bench.command(bench.floor, ["--together", win, "120", "4"])
    m = bench.paired(a, b, runs, warmup, cwd, again=True, other=d)
    sent = len(logs.dde_executes(bench.log_dir)) - before
    expected = 4 * (runs + warmup)
    ok = sent == expected and all(set(m[f"code_{n}"]) == {0} for n in "abcd")
    r = median(m["ratio"])
    results.add(bench.arch, BENCHMARKS["1"], fmt_s(median(m["wall_a"])),
                fmt_s(median(m["wall_b"])), ratio_text(m["ratio"]), "<= 0.9",
                "yes" if r <= 0.9 else "NO",
                f"{runs} pairs; own cpu {fmt_s(median(m['cpu_a']))} / "
                f"{fmt_s(median(m['cpu_b']))} = {median(m['cpu_ratio']):.2f}; "
                f"executes at the viewer {sent}/{expected}" + ("" if ok else "; CHECK FAILED"))
    results.add(bench.arch, "0 noise: floor / floor (same run)", fmt_s(median(m["wall_c"])),
                fmt_s(median(m["wall_b"])), ratio_text(m["noise"]), "-", "-",
                "two identical commands; how far from 1.000 a ratio strays here")
    cpu = median(m["cpu_ratio"])
    results.add(bench.arch, ROWS["1cpu"], fmt_s(median(m["cpu_a"])), fmt_s(median(m["cpu_b"])),
                ratio_text(m["cpu_ratio"]), "<= 1.05", "yes" if cpu <= 1.05 else "NO",
                "processor time of the process itself (wait4), the sequential floor")
    results.add(bench.arch, ROWS["1t"], fmt_s(median(m["wall_a"])), fmt_s(median(m["wall_d"])),
                ratio_text(m["ratio_d"]), "-", "-",
                f"the floor starting both kpsewhich lookups before reading either; "
                f"own cpu {fmt_s(median(m['cpu_d']))}")


def binding_size(bench, results, runs, warmup):
    small = bench.thesis("small", 1024)
    big = bench.thesis("big", BIG_BYTES)
    try:
        a = bench.command(bench.pelvane, [bench.prefix.to_windows(big), "120", "4"])
        b = bench.command(bench.pelvane, [bench.prefix.to_windows(small), "120", "4"])
        before = len(logs.dde_executes(bench.log_dir))
        m = bench.paired(a, b, runs, warmup, bench.work)
        sent = len(logs.dde_executes(bench.log_dir)) - before
        # What reading the big file through would cost (page cache warm):
        # the size of the difference the ratio would show if it were read.
        began = time.perf_counter()
        subprocess.run(["cat", str(big)], stdout=subprocess.DEVNULL, check=True)
        whole_read = time.perf_counter() - began
    finally:
        big.unlink(missing_ok=True)
    expected = 2 * (runs + warmup)
    ok = sent == expected and set(m["code_a"]) == {0} and set(m["code_b"]) == {0}
    r = median(m["ratio"])
    results.add(bench.arch, BENCHMARKS["2"], fmt_s(median(m["wall_a"])),
                fmt_s(median(m["wall_b"])), ratio_text(m["ratio"]), "<= 1.1",
                "yes" if r <= 1.1 else "NO",
                f"{runs} pairs; own cpu {fmt_s(median(m['cpu_a']))} / "
                f"{fmt_s(median(m['cpu_b']))} = {median(m['cpu_ratio']):.2f}; "
                f"reading the 500 MB through (cat) {fmt_s(whole_read)}; executes at the viewer {sent}/{expected}"
                + ("" if ok else "; CHECK FAILED"))


def memory(bench, results, runs):
    chapter = bench.thesis("thesis", 1024)
    win = bench.prefix.to_windows(chapter)
    peaks = {"pelvane": [], "floor": []}
    failed = []
    for _ in range(runs):
        for side, exe in (("pelvane", bench.pelvane), ("floor", bench.floor)):
            cmd = bench.command(bench.peakmem, [bench.prefix.to_windows(exe), win, "120", "4"])
            _, code, out, _ = bench.run(cmd, chapter.parent, capture=True)
            fields = dict(p.split("=", 1) for p in out.decode().split() if "=" in p)
            value = int(fields.get("peak_working_set", 0))
            if code != 0 or value == 0 or fields.get("exit") != "0":
                failed.append(f"{side}: {out.decode().strip()!r} code {code}")
            peaks[side].append(value)
    pa, pb = median(peaks["pelvane"]), median(peaks["floor"])
    ratios = [x / y for x, y in zip(peaks["pelvane"], peaks["floor"]) if y]
    r = median(ratios) if ratios else float("inf")
    results.add(bench.arch, BENCHMARKS["3"], f"{pa / 2**20:.2f} MiB",
                f"{pb / 2**20:.2f} MiB", ratio_text(ratios) if ratios else "-", "<= 1.2",
                "yes" if r <= 1.2 else "NO",
                f"{runs} pairs" + (f"; FAILED: {failed[:2]}" if failed else ""))


def bounding_boxes(bench, results, runs, warmup):
    folder = bench.work / "figures"
    base = (int(time.time()) - 86400) // 2 * 2  # whole, even seconds: "equal" stays equal
    stale_boxes = []
    stale = 0
    folder.mkdir()
    (folder / "main.tex").write_bytes(b"\\documentclass{article}\n")
    # A .bb replaces the image's extension: each image gets a stem of its
    # own so that no two images share one .bb.
    n = 0
    for ext, count in IMAGES.items():
        for i in range(count):
            stem = f"fig{n:05d}"
            n += 1
            image = folder / f"{stem}.{ext}"
            image.write_bytes(b"x")
            os.utime(image, (base, base))
            box = folder / f"{stem}.bb"
            box.write_bytes(b"%%BoundingBox: 0 0 10 10\r\n")
            if i % 2 == 0:
                # Up to date: later, or (every fourth image) the same time.
                t = base if i % 4 == 0 else base + 10
                os.utime(box, (t, t))
            else:
                stale += 1
                stale_boxes.append(box)
                os.utime(box, (base - 3600, base - 3600))
    expected_runs = sum(math.ceil((count // 2) / BATCH) for count in IMAGES.values())
    extractbb_log = bench.log_dir / "extractbb.log"
    starts_list = bench.work / "extractbb-starts.txt"

    def reset():
        for box in stale_boxes:
            os.utime(box, (base - 3600, base - 3600))
        extractbb_log.unlink(missing_ok=True)

    def launched():
        return logs.launches(bench.log_dir, "extractbb")

    a = bench.command(bench.standins / "action_driver.exe",
                      [bench.prefix.to_windows(folder / "main.tex"), "5"])
    # One pass first, not counted, to record its starts: the floor then
    # makes the same starts (same command lines, same show states) with
    # none of Pelvane's work around them.
    reset()
    bench.run(a, folder)
    recorded = launched()
    with open(starts_list, "w", encoding="utf-8", newline="\r\n") as out:
        for launch in recorded:
            out.write(f"{launch.show}\t{launch.cmd}\n")
    b = bench.command(bench.floor, ["--starts", bench.prefix.to_windows(starts_list)])
    same_a, counts_b, differences = [], [], []

    def check_a():
        starts = launched()
        same_a.append(starts == recorded)
        if starts != recorded:
            first = next((i for i, (x, y) in enumerate(zip(starts, recorded)) if x != y),
                         min(len(starts), len(recorded)))
            differences.append(f"pass {len(same_a)}: {len(starts)} starts, first differing "
                               f"start {first}: {starts[first] if first < len(starts) else None}"
                               f" against {recorded[first] if first < len(recorded) else None}")

    def before_b():
        extractbb_log.unlink(missing_ok=True)

    def check_b():
        counts_b.append(len(launched()))

    m = bench.paired(a, b, runs, warmup, folder, before_a=reset, after_a=check_a,
                     before_b=before_b, after_b=check_b)
    # What one extractbb start of 20 names costs by itself, to tell Wine's
    # process start from the waiting around it.
    # Every .bb up to date: the pass starts nothing, and is read against the
    # folder listed once.
    def all_fresh():
        for box in stale_boxes:
            os.utime(box, (base + 10, base + 10))
        extractbb_log.unlink(missing_ok=True)

    fresh_starts = []
    listing = bench.command(bench.floor, ["--list"])
    fresh_runs = 3 * runs
    # The lookups every action makes first, then the listing: how much of
    # the gap to one bare listing is theirs.
    lookups_listing = bench.command(bench.floor, ["--lookups", "--list"])
    u = bench.paired(a, listing, fresh_runs, 2, folder, before_a=all_fresh,
                     after_a=lambda: fresh_starts.append(len(launched())), other=lookups_listing)
    names = [box.name[:-3] + ".jpg" for box in stale_boxes[:BATCH]]
    bare_cmd = bench.command(bench.standins / "extractbb.exe", names)
    bare = [bench.run(bare_cmd, folder)[0] for _ in range(runs + 2)]
    shutil.rmtree(folder)
    ok = (len(recorded) == expected_runs and all(same_a) and set(counts_b) == {expected_runs}
          and set(m["code_a"]) == {0} and set(m["code_b"]) == {0})
    r = median(m["ratio"])
    results.add(bench.arch, BENCHMARKS["4"],
                fmt_s(median(m["wall_a"])), fmt_s(median(m["wall_b"])), ratio_text(m["ratio"]),
                "<= 1.1", "yes" if ok and r <= 1.1 else "NO",
                f"{runs} pairs; {stale} stale; {len(recorded)} extractbb runs per pass "
                f"(expected {expected_runs}), the same starts every pass: "
                f"{'yes' if all(same_a) else 'NO'}, floor starts per run {sorted(set(counts_b))}, "
                f"exit codes {sorted(set(m['code_a']))} / {sorted(set(m['code_b']))}; "
                f"own cpu {fmt_s(median(m['cpu_a']))} / {fmt_s(median(m['cpu_b']))}; "
                f"{fmt_s(median(m['wall_a']) / expected_runs)} / "
                f"{fmt_s(median(m['wall_b']) / expected_runs)} per extractbb run, "
                f"one bare extractbb start {fmt_s(median(bare))}" + ("" if ok else "; CHECK FAILED"))
    fresh_ok = (set(fresh_starts) == {0} and set(u["code_a"]) == {0} and set(u["code_b"]) == {0}
                and set(u["code_d"]) == {0})
    ru = median(u["ratio"])
    results.add(bench.arch, ROWS["4u"], fmt_s(median(u["wall_a"])), fmt_s(median(u["wall_b"])),
                ratio_text(u["ratio"]), "<= 2", "yes" if fresh_ok and ru <= 2 else "NO",
                f"{fresh_runs} pairs; extractbb starts per pass {sorted(set(fresh_starts))}; "
                f"exit codes {sorted(set(u['code_a']))} / {sorted(set(u['code_b']))}; "
                f"own cpu {fmt_s(median(u['cpu_a']))} / {fmt_s(median(u['cpu_b']))}"
                + ("" if fresh_ok else "; CHECK FAILED"))
    results.add(bench.arch, ROWS["4ul"], fmt_s(median(u["wall_a"])), fmt_s(median(u["wall_d"])),
                ratio_text(u["ratio_d"]), "-", "-",
                f"own cpu {fmt_s(median(u['cpu_a']))} / {fmt_s(median(u['cpu_d']))}"
                + ("" if fresh_ok else "; CHECK FAILED"))
    for difference in differences:
        print(f"[{bench.arch}] benchmark 4, starts unlike the recorded pass's: {difference}")


class ReportClock:
    """When the host stand-in's log first holds a report whose text begins
    with `text`, after `arm`: the time from `arm` (made just before the run
    starts) to the moment the line is seen, looked for every 0.5 ms by a
    thread of its own. The line is written as the report arrives, so the
    figure is an upper bound of when the report reached the host."""

    def __init__(self, log, text):
        self.log = log
        self.hex = text.encode("cp1252").hex()
        self.armed = None
        self.seen = None
        self.offset = 0
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def arm(self):
        self.offset = self.log.stat().st_size if self.log.exists() else 0
        self.seen = None
        self.armed = time.perf_counter()

    def watch(self):
        while self.running:
            if self.armed is not None and self.seen is None and self.log.exists():
                with open(self.log, "rb") as f:
                    f.seek(self.offset)
                    if (" hex=" + self.hex).encode() in f.read():
                        self.seen = time.perf_counter()
            time.sleep(0.0005)

    def taken(self):
        """Seconds from `arm` to the report, or None when it never came."""
        armed, seen, self.armed = self.armed, self.seen, None
        return None if seen is None else seen - armed

    def stop(self):
        self.running = False
        self.thread.join()


def real_viewer(bench, results, runs, warmup):
    """Benchmark 5: the forward search as the editor gets it from Pelvane
    against the way editors that drive SumatraPDF from the command line do
    it, `SumatraPDF -reuse-instance -forward-search TEX LINE PDF` (a second
    viewer process that hands the command to the running one), both with
    the same real viewer running with the PDF open. The SumatraPDF stand-in
    is stopped first: it would answer the same DDE service."""
    viewer_bits = REAL_VIEWER_BITS[bench.arch]
    problems = real.missing(bench.build, viewer_bits)
    if problems:
        for name in (BENCHMARKS["5"], ROWS["5cpu"]):
            results.add(bench.arch, name, "-", "-", "-", "-", "not run", "; ".join(problems))
        return
    bench.stop(bench.sumatra_standin)
    tools = real.require(bench.build, viewer_bits)
    folder = bench.work / "real"
    project = real.make_project(tools, folder / "thesis")
    viewer = real.portable_viewer(tools, folder / "Sumatra PDF")
    win = bench.prefix.to_windows
    windowclass = bench.standins / "windowclass.exe"
    ini = bench.bin / "Tovarin.ini"

    def viewer_up(*args):
        process = subprocess.Popen(bench.command(viewer, args), env=bench.env, cwd=project.folder,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        bench.started.append(process)
        frame(*([project.pdf.name] if args else []))
        return process

    def frame(title=None):
        args = [real.FRAME_CLASS, "--timeout", "60000"] + (["--title", title] if title else [])
        if bench.run(bench.command(windowclass, args), bench.work)[1] != 0:
            raise SystemExit(f"benchmark 5: no viewer window{' titled ' + title if title else ''}")

    def closed_on_page(process):
        if bench.run(bench.command(windowclass, [real.FRAME_CLASS, "--close", "--timeout",
                                                 "60000"]), bench.work)[1] != 0:
            raise SystemExit("benchmark 5: the viewer did not close")
        bench.stop(process)
        return real.recorded_state(real.read_settings(viewer), win(project.pdf)).get("PageNo")

    def pelvane(line):
        return bench.command(bench.pelvane, [win(project.folder / line.file), line.line, 1])

    def floor(line, mode="--together"):
        # The same command as Pelvane's, so that the viewer does the same.
        command = f'[ForwardSearch("{win(project.pdf)}","{line.file}",{line.line},1,0,1)]'
        return bench.command(bench.floor, [mode, "--command", command])

    def peer(line):
        return bench.command(viewer, ["-reuse-instance", "-forward-search",
                                      win(project.folder / line.file), line.line,
                                      win(project.pdf)])

    checks, codes = [], {}
    try:
        ini.write_bytes(f"[TeXSystem]\r\nuserDefinedPDFViewer={win(viewer)}\r\n"
                        "PDFCloseWhenMakePDF=1\r\n".encode("cp1252"))
        # Each side once, on a line of its own, each viewer session closed
        # and the page it recorded read: both commands land where they should.
        for side, command, line in (("Pelvane", pelvane, real.LINES["results"]),
                                    ("SumatraPDF -forward-search", peer, real.LINES["theory"])):
            real.reset_settings(viewer)
            process = viewer_up()
            code = bench.run(command(line), project.folder)[1]
            frame(project.pdf.name)
            page = closed_on_page(process)
            checks.append(f"{side}: exit {code}, page {page} (expected {line.page})")
            codes[side] = code
            # A second SumatraPDF that handed its command to the running one
            # ends with 1 (3.3.3): the page tells whether it worked.
            if code != 0 and side == "Pelvane" or page != str(line.page):
                raise SystemExit("benchmark 5: " + checks[-1])
        # The timed rounds: the viewer shows the PDF at its first page; both
        # sides search from the same line, on page 6.
        line = real.LINES["results"]
        real.reset_settings(viewer)
        process = viewer_up(win(project.pdf))
        # Pelvane reports "DDEcall [ForwardSearch(...)]" to the host once the
        # viewer has the command (the execute is made first).
        clock = ReportClock(bench.log_dir / "host.log", "DDEcall [ForwardSearch(")
        command_times = []
        try:
            m = bench.paired(pelvane(line), peer(line), runs, warmup, project.folder,
                             others={"d": floor(line), "e": floor(line, "--no-lookups")},
                             before_a=clock.arm,
                             after_a=lambda: command_times.append(clock.taken()))
        finally:
            clock.stop()
        command_times = command_times[warmup:]
        page = closed_on_page(process)
        checks.append(f"after the timed rounds: page {page} (expected {line.page})")
    finally:
        ini.write_bytes(INI.encode("cp1252"))
    ok = (set(m["code_a"]) == {0} and set(m["code_b"]) == {codes["SumatraPDF -forward-search"]}
          and set(m["code_d"]) == {0} and set(m["code_e"]) == {0} and page == str(line.page))
    r = median(m["ratio"])
    results.add(bench.arch, BENCHMARKS["5"], fmt_s(median(m["wall_a"])),
                fmt_s(median(m["wall_b"])), ratio_text(m["ratio"]), "<= 0.7",
                "yes" if ok and r <= 0.7 else "NO",
                f"{runs} rounds; {real.describe(viewer_bits)}; exit codes "
                f"{sorted(set(m['code_a']))} / {sorted(set(m['code_b']))} / floors "
                f"{sorted(set(m['code_d']))} {sorted(set(m['code_e']))}; " + "; ".join(checks)
                + ("" if ok else "; CHECK FAILED"))
    results.add(bench.arch, ROWS["5cpu"], fmt_s(median(m["cpu_a"])), fmt_s(median(m["cpu_b"])),
                ratio_text(m["cpu_ratio"]), "-", "-", "processor time of the process itself "
                "(wait4): Pelvane's own, and the second viewer's")
    floor_peer = [d / b for d, b in zip(m["wall_d"], m["wall_b"])]
    results.add(bench.arch, ROWS["5f"], fmt_s(median(m["wall_d"])), fmt_s(median(m["wall_b"])),
                ratio_text(floor_peer), "-", "-", "the least a forward search can cost (kpsewhich "
                f"twice at once, the host's window, one DDE execute), against the peer; "
                f"own cpu {fmt_s(median(m['cpu_d']))}")
    reached = [t for t in command_times if t is not None]
    if len(reached) == len(m["wall_b"]):
        to_command = [t / b for t, b in zip(command_times, m["wall_b"])]
        results.add(bench.arch, ROWS["5cmd"], fmt_s(median(command_times)),
                    fmt_s(median(m["wall_b"])), ratio_text(to_command), "<= 0.5",
                    "yes" if median(to_command) <= 0.5 else "NO",
                    "from just before Pelvane's start to the host's getting its report of the "
                    "ForwardSearch execute, against the peer's whole run, the same rounds")
        to_bare = [t / e for t, e in zip(command_times, m["wall_e"])]
        results.add(bench.arch, ROWS["5cmdb"], fmt_s(median(command_times)),
                    fmt_s(median(m["wall_e"])), ratio_text(to_bare), "<= 1.10",
                    "yes" if median(to_bare) <= 1.10 else "NO",
                    "the same time against the whole run of floor.exe --no-lookups (the host's "
                    "window and the DDE execute only), the same rounds")
    else:
        for key, target in (("5cmd", "<= 0.5"), ("5cmdb", "<= 1.10")):
            results.add(bench.arch, ROWS[key], "-", "-", "-", target, "not measured",
                        f"the report reached the host in {len(reached)} of {len(command_times)} "
                        "runs")
    pf = median(m["ratio_d"])
    results.add(bench.arch, ROWS["5pf"], fmt_s(median(m["wall_a"])), fmt_s(median(m["wall_d"])),
                ratio_text(m["ratio_d"]), "<= 1.0", "yes" if pf <= 1.0 else "NO",
                "the same rounds")
    bare_peer = [e / b for e, b in zip(m["wall_e"], m["wall_b"])]
    results.add(bench.arch, ROWS["5b"], fmt_s(median(m["wall_e"])), fmt_s(median(m["wall_b"])),
                ratio_text(bare_peer), "-", "-", "the host's window and one DDE execute, no "
                f"kpsewhich: what the two lookups cost; own cpu {fmt_s(median(m['cpu_e']))}")


def version_reading(bench, results, runs, warmup):
    """Benchmark 6: the host's version strings read 50 times in one process, the way
    Pelvane reads them (the system's documented calls) against mapping
    the program as data and walking the resource itself; a third program
    that only starts gives the cost of a read apart from the start."""
    tool = bench.standins / "version_read.exe"
    host = bench.prefix.to_windows(bench.bin / "Tovarin.exe")
    a, b, d = (bench.command(tool, [how, host, str(VERSION_ROUNDS)])
               for how in ("system", "data", "none"))
    found = [bench.run(c, bench.work, capture=True)[2].decode().strip() for c in (a, b)]
    m = bench.paired(a, b, runs, warmup, bench.work, other=d)

    def per_read(kind, side):
        return (median(m[f"{kind}_{side}"]) - median(m[f"{kind}_d"])) / VERSION_ROUNDS * 1000

    ok = found[0] == found[1] and all(set(m[f"code_{n}"]) == {0} for n in "abd")
    results.add(bench.arch, BENCHMARKS["6"], fmt_s(median(m["wall_a"])),
                fmt_s(median(m["wall_b"])), ratio_text(m["ratio"]), "-", "-",
                f"{runs} rounds; one read: {per_read('wall', 'a'):.2f} / "
                f"{per_read('wall', 'b'):.2f} ms wall, {per_read('cpu', 'a'):.2f} / "
                f"{per_read('cpu', 'b'):.2f} ms own cpu (start alone "
                f"{fmt_s(median(m['wall_d']))}); values found {found[0]!r} / {found[1]!r}" +
                ("" if ok else "; CHECK FAILED"))


class SynctexProject:
    """A folder with book.tex, book.pdf (the book pdflatex made) and beside
    it a large SyncTeX file made from the book's sheets (synctex_bench.py:
    repeated with new page numbers, each copy's lines moved on), plain or
    gzip. Its inputs are in the drive form a TeX on Windows records
    (Z:/...), book.tex's the very path the check is given, so that the
    check and synctex view look for the same input name. book.tex has the
    book's text and then comment lines up to past the line asked, as a
    source of that length would; the times are those of a compile: the
    source first, then the PDF and the SyncTeX file."""

    def __init__(self, top, book, pdf, fmt, size, folder=None):
        self.fmt = fmt
        self.folder = top / (folder or fmt)
        self.folder.mkdir(parents=True)
        self.tex = self.folder / "book.tex"
        self.pdf = self.folder / "book.pdf"
        self.synctex = self.folder / ("book.synctex.gz" if fmt == "gzip" else "book.synctex")
        self.name = "Z:" + str(self.tex)
        text = real.drive_inputs(book)
        text = re.sub(r"^Input:1:.*$", lambda _: "Input:1:" + self.name, text, count=1,
                      flags=re.M)
        _, self.line, self.pages = synctex_bench.make_large(
            text, size, str(self.folder / "book.synctex"), str(self.folder / "book.synctex.gz"),
            [fmt])
        with open(self.tex, "w", encoding="ascii", newline="\n") as out:
            out.write(synctex_bench.BOOK)
            filler = "% a line of the source that the sheets' copies stand for\n"
            out.write(filler * (self.line + 10 - synctex_bench.BOOK.count("\n")))
        shutil.copy(pdf, self.pdf)
        now = int(time.time())
        os.utime(self.tex, (now - 60, now - 60))
        os.utime(self.pdf, (now - 30, now - 30))
        os.utime(self.synctex, (now - 30, now - 30))
        self.size = self.synctex.stat().st_size


def make_synctex_projects(build, size_mb, formats):
    """The projects of benchmark 7, made once for both builds."""
    top = build / "bench" / "synctex"
    shutil.rmtree(top, ignore_errors=True)
    top.mkdir(parents=True)
    book_folder = top / "book"
    book_folder.mkdir()
    book = synctex_bench.make_book(str(book_folder))
    # Each large file with the book's own SyncTeX file (one copy of the
    # sheets) in the same form: the check's memory on both says whether it
    # grows with the file.
    projects = [(SynctexProject(top, book, book_folder / "book.pdf", fmt, int(size_mb * 1e6)),
                 SynctexProject(top, book, book_folder / "book.pdf", fmt, 1, f"{fmt}-one-copy"))
                for fmt in formats]
    return top, projects


CHECK_PAGE = re.compile(r"The viewer shows page (\d+) \(from line (\d+)\)")


def check_against_synctex(bench, results, projects, runs, warmup, memory_runs):
    """Benchmark 7: `Pelvane --check TEX LINE` (the whole process under
    Wine, host and viewer stand-ins up) against `synctex view -i
    LINE:0:NAME -o PDF` (native, TeX Live's) on the same file and line, in
    turn; then the peak working set of the check (peakmem.exe) against
    synctex view's peak resident set (GNU time, wrapped around the timed
    runs). Stops unless both name the same page, run after run."""
    gnu_time = shutil.which("time", path="/usr/bin") or ""
    if not shutil.which("synctex") or not gnu_time:
        results.add(bench.arch, BENCHMARKS["7"], "-", "-", "-", "<= 1.0", "not run",
                    "needs synctex (texlive-binaries) and GNU time (package time)")
        return
    def check_peaks(project):
        peaks, failed = [], []
        for _ in range(memory_runs):
            cmd = bench.command(bench.peakmem, [bench.prefix.to_windows(bench.pelvane), "--check",
                                                bench.prefix.to_windows(project.tex),
                                                project.line])
            _, code, out, _ = bench.run(cmd, project.folder, capture=True)
            fields = dict(p.split("=", 1) for p in out.decode("cp1252", "replace").split()
                          if "=" in p)
            value = int(fields.get("peak_working_set", 0))
            if code != 0 or value == 0:
                failed.append(f"{out.decode('cp1252', 'replace').strip()[-200:]!r} code {code}")
            peaks.append(value)
        return max(peaks), failed

    for project, small in projects:
        kind = ".synctex.gz" if project.fmt == "gzip" else ".synctex"
        win_tex = bench.prefix.to_windows(project.tex)
        a = bench.command(bench.pelvane, ["--check", win_tex, project.line])
        peak_file = project.folder / f"peak-{bench.arch}.txt"
        b = [gnu_time, "-f", "%M", "-o", str(peak_file), "synctex", "view", "-i",
             f"{project.line}:0:{project.name}", "-o", project.pdf.name]
        walls = {"a": [], "b": []}
        cpus = {"a": [], "b": []}
        codes, pages, view_peaks = set(), set(), []
        for i in range(warmup + runs):
            for side, command in (("a", a), ("b", b)):
                wall, code, out, cpu = bench.run(command, project.folder, capture=True)
                text = out.decode("cp1252", "replace")
                if side == "a":
                    found = CHECK_PAGE.search(text)
                    if not found or found.group(2) != str(project.line):
                        raise SystemExit(f"benchmark 7 ({kind}): the check names no page for "
                                         f"line {project.line} (exit {code}):\n{text}")
                    pages.add(("check", found.group(1)))
                    codes.add(code)
                else:
                    if code != 0:
                        raise SystemExit(f"benchmark 7 ({kind}): synctex view ended with {code}")
                    first = re.search(r"^Page:(\d+)$", text, re.M)
                    pages.add(("view", first.group(1) if first else "none"))
                    view_peaks.append(int(peak_file.read_text().split()[-1]) * 1024)
                if i >= warmup:
                    walls[side].append(wall)
                    cpus[side].append(cpu)
        named = {page for _, page in pages}
        if len(named) != 1 or len(pages) != 2:
            raise SystemExit(f"benchmark 7 ({kind}): the two name different pages: "
                             f"{sorted(pages)}")
        page = named.pop()
        peak, failed = check_peaks(project)
        peak_small, failed_small = check_peaks(small)
        failed += failed_small
        grows = peak / peak_small
        ratios = [x / y for x, y in zip(walls["a"], walls["b"])]
        r = median(ratios)
        results.add(bench.arch, f"7 Pelvane --check / synctex view, {project.size / 1e6:.0f} MB "
                    f"{kind}", fmt_s(median(walls["a"])), fmt_s(median(walls["b"])),
                    ratio_text(ratios), "<= 1.0", "yes" if r <= 1.0 else "NO",
                    f"{runs} pairs; {project.pages} pages; line {project.line}, page {page} on "
                    f"both sides; check exit codes {sorted(codes)}; own cpu "
                    f"{fmt_s(median(cpus['a']))} / {fmt_s(median(cpus['b']))}")
        results.add(bench.arch, f"7 peak memory: Pelvane --check / synctex view, {kind}",
                    f"{peak / 2**20:.1f} MiB", f"{max(view_peaks) / 2**20:.1f} MiB",
                    f"{peak / max(view_peaks):.3f}", "-", "-",
                    f"the largest of {memory_runs} peak working sets (peakmem.exe) against the "
                    f"largest of {warmup + runs} peak resident sets (GNU time)"
                    + (f"; FAILED: {failed[:2]}" if failed else ""))
        results.add(bench.arch, f"7 peak memory of --check: {project.size / 1e6:.0f} MB / "
                    f"{small.size / 1e3:.0f} KB {kind}", f"{peak / 2**20:.1f} MiB",
                    f"{peak_small / 2**20:.1f} MiB", f"{grows:.3f}", "<= 1.1 (bounded)",
                    "yes" if grows <= 1.1 and not failed else "NO",
                    f"the book's own SyncTeX file ({small.pages} pages, line {small.line}) in the "
                    f"same form; the largest of {memory_runs} peak working sets each")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--arch", action="append", choices=["i686", "x86_64"])
    parser.add_argument("--runs", type=int, default=41,
                        help="pairs for benchmarks 1 and 2; 3 takes half, 4 takes 5")
    parser.add_argument("--only", action="append", choices=["1", "2", "3", "4", "5", "6", "7"])
    parser.add_argument("--synctex-mb", type=float, default=50,
                        help="size of benchmark 7's SyncTeX file on disk")
    parser.add_argument("--synctex-format", choices=["plain", "gzip", "both"], default="both")
    parser.add_argument("--synctex-runs", type=int, default=5,
                        help="pairs of benchmark 7 for each file, after one warm-up pair")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    archs = args.arch or ["i686", "x86_64"]
    only = set(args.only or ["1", "2", "3", "4", "5", "6", "7"])

    support = bits.support()
    # Every Wine call is made as harness.namespace says: the benchmarks
    # start again there, once (the 32-bit build through qemu where it
    # needs it, without address randomisation everywhere).
    namespace.enter(support)
    print(bits.describe(support), flush=True)
    prefix = Prefix(build / "bench" / "prefix")
    print(f"preparing the Wine prefix {prefix.path} ...", flush=True)
    prefix.prepare(keep=True, keeper=desktop_keeper(build))
    results = Results()
    synctex_top, synctex_projects = None, []
    try:
        if "7" in only:
            began = time.monotonic()
            formats = (["plain", "gzip"] if args.synctex_format == "both"
                       else [args.synctex_format])
            synctex_top, synctex_projects = make_synctex_projects(build, args.synctex_mb, formats)
            print(f"benchmark 7's SyncTeX files made in {time.monotonic() - began:.0f} s",
                  flush=True)
        for arch in archs:
            if arch == "i686" and not support.can:
                for key in sorted(only):
                    for name in [BENCHMARKS[key]] + [v for k, v in ROWS.items()
                                                     if k.startswith(key)]:
                        results.add(arch, name, "-", "-", "-", "-",
                                    "not run: no 32-bit support", support.why)
                continue
            bench = Bench(build, arch, prefix)
            try:
                bench.start(bench.bin / "Tovarin.exe", "host")
                bench.sumatra_standin = bench.start(bench.standins / "SumatraPDF.exe", "sumatra")
                steps = [("1", lambda: forward_search(bench, results, args.runs, 2)),
                         ("2", lambda: binding_size(bench, results, args.runs, 2)),
                         ("3", lambda: memory(bench, results, max(5, args.runs // 2))),
                         ("4", lambda: bounding_boxes(bench, results, 5, 1)),
                         ("6", lambda: version_reading(bench, results, 15, 2)),
                         ("7", lambda: check_against_synctex(bench, results, synctex_projects,
                                                             args.synctex_runs, 1, 3)),
                         # Last: it stops the SumatraPDF stand-in.
                         ("5", lambda: real_viewer(bench, results, args.runs, 2))]
                for key, step in steps:
                    if key in only:
                        began = time.monotonic()
                        step()
                        print(f"[{arch}] benchmark {key} done in {time.monotonic() - began:.0f} s",
                              flush=True)
            finally:
                bench.stop_started()
    finally:
        prefix.stop()
        if synctex_top is not None:
            shutil.rmtree(synctex_top, ignore_errors=True)
    print()
    results.print()


if __name__ == "__main__":
    main()
