"""The forward search by the user's own command line (Tovarin.ini,
[TeXSystem] ForwardSearchCommand), end to end: the real Pelvane.exe, the
stand-in host, and a recorder stand-in as the viewer, which writes down
the command line it was given."""

import re
import shutil

from harness import expect, expect_equal, logs, scenario
from pelvane_support import FILE, LOG, SUMATRA_KEY, host_folder, texts, write

KOREAN = "ko_KR.UTF-8"
MISSING = " \ud30c\uc77c\uc774 \uc5c6\uc2b5\ub2c8\ub2e4."  # " 파일이 없습니다."
STAMP = re.compile(r"^\d\d:\d\d > ")


def thesis(ctx, folder="thesis", chapter_dir="chapters", pdf=True, codepage="cp1252"):
    """The main file, a chapter bound to it by its magic comment, the PDF."""
    main = write(ctx.work / folder / "thesis.tex", "\\documentclass{book}\n", codepage)
    chapter = write(ctx.work / folder / chapter_dir / "intro.tex",
                    "% !TEX root = ../thesis.tex\n", codepage)
    if pdf:
        write(main.with_suffix(".pdf"), "%PDF-1.4\n")
    return main, chapter


def ini(viewer, command=None):
    """Tovarin.ini's bytes; `command` None leaves the key out."""
    text = f"[TeXSystem]\r\nuserDefinedPDFViewer={viewer}\r\n"
    if command is not None:
        text += f"ForwardSearchCommand={command}\r\n"
    return text + "PDFCloseWhenMakePDF=1\r\n"


def recorder(ctx, relative):
    """A copy of the recorder stand-in; every copy logs to viewer.log."""
    path = ctx.work / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(ctx.standin("viewer"), path)
    return path


def split_program(cmd):
    """The command line's program token (quotes dropped) and the rest,
    byte for byte."""
    if cmd.startswith('"'):
        close = cmd.index('"', 1)
        return cmd[1:close], cmd[close + 1:]
    blank = cmd.find(" ")
    return (cmd, "") if blank < 0 else (cmd[:blank], cmd[blank:])


def launch_lines(messages):
    """The launcher's log lines, the "hh:nn > " stamp checked and cut off."""
    return [text[len("hh:nn > "):] for kind, text in messages if kind == LOG and STAMP.match(text)]


def search(ctx, host, chapter, line="120", column="4", env=None):
    """One run of Pelvane from the chapter; the host's reports of this run."""
    first = len(host.messages())
    result = ctx.run(ctx.pelvane, [ctx.win(chapter), line, column], env=env)
    expect_equal(result.code, 0, "Pelvane's exit code")
    return texts(host.messages()[first:])


@scenario
def the_viewer_gets_the_command_line_the_template_makes(ctx):
    bin_dir = host_folder(ctx)
    # A folder name that cmd would read as commands reaches the viewer as it is.
    main, chapter = thesis(ctx, "my thesis & (notes) ^1")
    pdf, tex = ctx.win(main.with_suffix(".pdf")), ctx.win(chapter)
    blank = recorder(ctx, "apps/My Viewer/viewer.exe")
    own = recorder(ctx, "bin/tools/viewer.exe")
    recorder(ctx, "my thesis & (notes) ^1/tools/viewer.exe")  # the project's own: never started
    # what, the template, the program started, its parameters
    cases = [
        ("every placeholder, a quoted program with a blank",
         f'"{ctx.win(blank)}" -reuse-instance "%pdf%" -forward-search "%tex%" %line% '
         f'100%% %x% %texrel%:%column%',
         blank, f'-reuse-instance "{pdf}" -forward-search "{tex}" 120 100% %x% '
                'chapters/intro.tex:4'),
        # Windows drops one pair of quotes around a whole value: a value
        # that begins and ends with one is written inside one more pair.
        ("the whole value in one more pair of quotes",
         f'""{ctx.win(blank)}" -forward-search "%tex%" %line% "%pdf%""',
         blank, f'-forward-search "{tex}" 120 "{pdf}"'),
        ("a relative program from Tovarin.ini's folder, not the project's",
         r'tools\viewer.exe "%pdf%#src:%line% %tex%"', own, f'"{pdf}#src:120 {tex}"'),
    ]
    # The stand-in SumatraPDF runs and is the configured viewer: the
    # command goes first all the same, and it gets no DDE command.
    ctx.reg_delete(SUMATRA_KEY)
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for what, template, program, parameters in cases:
            (bin_dir / "Tovarin.ini").write_bytes(ini("SumatraPDF", template).encode("cp1252"))
            before = len(logs.launches(ctx.log_dir, "viewer"))
            messages = search(ctx, host, chapter)
            launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "viewer")[before:],
                                  what=f"{what}: the viewer's start")[0]
            started, rest = split_program(launch.cmd)
            expect_equal(started.lower(), ctx.win(program).lower(), f"{what}: the program")
            expect_equal(rest, " " + parameters, f"{what}: the arguments, byte for byte")
            expect_equal(launch.show, 1, f"{what}: shown")
            expect_equal(launch.cwd.rstrip("\\").lower(), ctx.win(main.parent).lower(),
                         f"{what}: started in the project's folder, as every viewer")
            expect_equal(messages[:2], [(LOG, "Set main project file : " + ctx.win(main)),
                                        (FILE, ctx.win(main))], f"{what}: binding reports")
            logged = launch_lines(messages)
            expect_equal(len(logged), 1, f"{what}: one log line of the start: {messages}")
            expect(logged[0].endswith(" " + parameters), f"{what}: log line {logged[0]!r}")
            # The PDF has no SyncTeX file beside it: the run says so, last.
            expect_equal(len(messages), 4, f"{what}: nothing else reported: {messages}")
            expect(messages[3][1].startswith("SyncTeX: no thesis.synctex.gz beside "),
                   f"{what}: the SyncTeX line after the command: {messages[3]}")
        shown = answerer.dialogs()
    expect_equal(len(logs.launches(ctx.log_dir, "viewer")), len(cases), "one start each")
    expect_equal(logs.dde_executes(ctx.log_dir), [], "no DDE command")
    expect_equal(shown, [], "no dialog")


@scenario(locale=KOREAN)
def hangul_and_blanks_reach_the_viewer_intact(ctx):
    folder = "\ub17c\ubb38 \ucd08\uc548"  # 논문 초안
    viewer = recorder(ctx, "\ubdf0\uc5b4 \ud504\ub85c\uadf8\ub7a8/viewer.exe")  # 뷰어 프로그램
    template = f'"{ctx.win(viewer)}" "%tex%" %line% "%pdf%" %texrel%'
    host_folder(ctx, ini=ini("", template).encode("cp949"))
    main, chapter = thesis(ctx, folder, "\uc7a5", codepage="cp949")  # 장
    pdf, tex = ctx.win(main.with_suffix(".pdf")), ctx.win(chapter)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        first = len(host.messages())
        ctx.run(ctx.pelvane, [tex, "9", "1"])
        launch = ctx.wait_for(lambda: logs.launches(ctx.log_dir, "viewer"), what="the viewer")[0]
        messages = texts(host.messages()[first:], "cp949")
        shown = answerer.dialogs()
    parameters = f'"{tex}" 9 "{pdf}" \uc7a5/intro.tex'
    started, rest = split_program(launch.cmd)
    expect_equal(started, ctx.win(viewer), "the program")
    expect_equal(rest, " " + parameters, "the arguments, every character")
    expect_equal(launch_lines(messages), [f'"{ctx.win(viewer)}" {parameters}'],
                 "the host's log line (code page 949)")
    expect_equal(shown, [], "no dialog")


@scenario
def a_missing_pdf_gives_the_warning_and_starts_nothing(ctx):
    viewer = recorder(ctx, "apps/viewer.exe")
    host_folder(ctx, ini=ini("SumatraPDF", f'{ctx.win(viewer)} "%pdf%" %line%'))
    main, chapter = thesis(ctx, pdf=False)
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        messages = search(ctx, host, chapter)
        warned = answerer.wait_dialogs(1)
    expect_equal([(d.text, [b.replace("&", "") for b in d.buttons]) for d in warned],
                 [(ctx.win(main.with_suffix(".pdf")) + MISSING, ["OK"])], "the warning")
    expect_equal(messages, [(LOG, "Set main project file : " + ctx.win(main)),
                            (FILE, ctx.win(main))], "no report beyond binding's")
    expect_equal(logs.launches(ctx.log_dir, "viewer"), [], "nothing started")


def observe(ctx, host, answerer, chapter, bin_dir, text):
    """One run with Tovarin.ini `text`: what the host got (the launch
    stamp cut off), what the stand-ins got, the dialogs, and the INI's
    bytes after it."""
    path = bin_dir / "Tovarin.ini"
    path.write_bytes(text.encode("cp1252"))
    seen = len(answerer.dialogs())
    executes = len(logs.dde_executes(ctx.log_dir))
    launches = len(logs.launches(ctx.log_dir, "viewer"))
    messages = search(ctx, host, chapter)
    # The run is over: the DDE command was sent or the viewer started.
    ctx.wait_for(lambda: len(logs.dde_executes(ctx.log_dir)) > executes
                 or len(logs.launches(ctx.log_dir, "viewer")) > launches,
                 what="the viewer step")
    return {
        "reports": [(k, STAMP.sub("hh:nn > ", t)) for k, t in messages],
        "dde": logs.dde_executes(ctx.log_dir)[executes:],
        "launches": logs.launches(ctx.log_dir, "viewer")[launches:],
        "dialogs": answerer.dialogs()[seen:],
        "ini": path.read_bytes(),
    }


@scenario
def absent_empty_or_blank_is_todays_forward_search_byte_for_byte(ctx):
    bin_dir = host_folder(ctx)
    main, chapter = thesis(ctx)
    viewer = recorder(ctx, "apps/viewer.exe")
    ctx.reg_delete(SUMATRA_KEY)
    ctx.start(ctx.standin("SumatraPDF"), [], ready="sumatra")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for configured in ("SumatraPDF", ctx.win(viewer)):
            today = observe(ctx, host, answerer, chapter, bin_dir, ini(configured))
            expect_equal(today["ini"], ini(configured).encode("cp1252"),
                         f"{configured}: Tovarin.ini untouched")
            expect(today["dde"] or today["launches"], f"{configured}: the viewer step ran")
            for value in ("", "   ", "\t"):
                what = f"{configured}, ForwardSearchCommand={value!r}"
                now = observe(ctx, host, answerer, chapter, bin_dir, ini(configured, value))
                expect_equal(now["ini"], ini(configured, value).encode("cp1252"),
                             f"{what}: Tovarin.ini untouched")
                for key in ("reports", "dde", "launches", "dialogs"):
                    expect_equal(now[key], today[key], f"{what}: {key} as without the key")


@scenario
def programs_that_run_in_cmd_are_not_started(ctx):
    bin_dir = host_folder(ctx)
    main, chapter = thesis(ctx, "a & b")
    marker = ctx.work / "ran.txt"
    wrapper = write(ctx.work / "apps" / "wrap.bat", f'echo %* > "{ctx.win(marker)}"\r\n')
    write(ctx.work / "apps" / "launch.cmd", f'echo %* > "{ctx.win(marker)}"\r\n')
    launch = ctx.win(ctx.work / "apps" / "launch")
    # the template, the program as the reason names it (the file found after it)
    cases = [
        (f'"{ctx.win(wrapper)}" "%pdf%" %line%', f'"{ctx.win(wrapper)}"'),
        (f'{launch} "%pdf%"', f"{launch} ({launch}.cmd)"),
        (f'cmd /c echo "%pdf%" > "{ctx.win(marker)}"', r"cmd (C:\windows\system32\cmd.exe)"),
    ]
    lines = []
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        for template, program in cases:
            (bin_dir / "Tovarin.ini").write_bytes(ini("", template).encode("cp1252"))
            messages = search(ctx, host, chapter)
            lines.append(f"ForwardSearchCommand not started: {program} is cmd or a batch file, "
                         "and cmd would read & | < > ^ in the file names as commands")
            expect_equal(messages[2:], [(LOG, lines[-1])],
                         f"{template}: the reason in the host's log")
        shown = answerer.wait_dialogs(len(cases))
    expect(not marker.exists(), "cmd ran")
    # The user, who may have no host window, reads the same words.
    expect_equal([d.text for d in shown], lines, "a warning per start not made")
