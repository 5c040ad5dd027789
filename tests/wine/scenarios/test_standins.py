"""The stand-ins and the harness, checked on their own so that a failing
Pelvane scenario points at Pelvane."""

from harness import expect, expect_equal, logs, scenario, versioninfo

KOREAN = "ko_KR.UTF-8"
FULL_TITLE = "Tovarin for Marsilia ver 3.1.4.159 (c)2009-2011 Vesko Soft"
BARE_TITLE = "Tovarin for Marsilia ver  (c)"
KOREAN_BLOCK = "041204B0"


def send_copydata(ctx, title, kind, text, *options):
    return ctx.run(ctx.standin("copydata"), [title, kind, text, *options]).code


# variant, translations listed, its FileDescription (None: absent), window title
HOST_VARIANTS = [
    ("full", [(0x412, 1200)], "Tovarin TeX Editor", FULL_TITLE),
    ("noresource", None, None, BARE_TITLE),
    ("notranslation", [], "Tovarin TeX Editor", BARE_TITLE),
    ("twotranslations", [(0x412, 1200), (0x409, 1200)], "Tovarin TeX Editor", FULL_TITLE),
    ("missingkey", [(0x412, 1200)], None, FULL_TITLE),
    ("emptyvalue", [(0x412, 1200)], "", FULL_TITLE),
]


@scenario
def host_variants_carry_their_resource_and_title(ctx):
    for variant, translations, description, title in HOST_VARIANTS:
        info = versioninfo.read(ctx.host_exe(variant))
        expect_equal(info and info.translations, translations, f"{variant} translations")
        if info:
            korean = info.blocks[KOREAN_BLOCK]
            expect_equal(korean.get("FileDescription"), description, f"{variant} description")
        expect_equal(versioninfo.host_title(info), title, f"{variant} title from resource")
        with ctx.host(variant) as host:
            expect_equal(host.title, title, f"{variant} window title")
            expect_equal(send_copydata(ctx, title, "1", "x"), 0, f"{variant} found by title")
    english = versioninfo.read(ctx.host_exe("twotranslations")).blocks["040904B0"]
    expect(english["FileVersion"] != "3.1.4.159", "the English block must differ")


# kind, text, copydata options, bytes the host must see, wparam
COPYDATA_CASES = [
    ("1", "plain", [], b"plain", 0),
    ("2", "h\u00e9llo", ["--nul"], "h\u00e9llo".encode("cp1252") + b"\0", 0),
    ("0", "", [], b"", 0),
    ("4294967295", "max kind", ["--wparam", "12345"], b"max kind", 12345),
]


@scenario
def host_writes_down_each_copydata(ctx):
    with ctx.host() as host:
        for kind, text, options, _, _ in COPYDATA_CASES:
            expect_equal(send_copydata(ctx, host.title, kind, text, *options), 0, "answer")
        got = host.wait_messages(len(COPYDATA_CASES))
    expected = [logs.CopyData(int(kind), len(data), wparam, data)
                for kind, _, _, data, wparam in COPYDATA_CASES]
    expect_equal(got, expected, "messages")


@scenario(locale=KOREAN)
def host_takes_hangul_title_and_cp949_text(ctx):
    title = "\ud1a0\ubc14\ub9b0 \ud3b8\uc9d1\uae30"  # "토바린 편집기"
    with ctx.host(title=title) as host:
        expect_equal(host.title, title, "title")
        expect_equal(send_copydata(ctx, title, "3", "\ud55c\uae00.tex"), 0, "answer")
        got = host.wait_messages(1)
    expect_equal(got[0].data, "\ud55c\uae00.tex".encode("cp949"), "bytes")


@scenario
def host_stops_answering_or_exits_when_told(ctx):
    with ctx.host(args=("--hang-after", 1)) as host:
        expect_equal(send_copydata(ctx, host.title, "1", "first"), 0, "first answer")
        expect_equal(send_copydata(ctx, host.title, "1", "second", "--timeout", "1000"), 2,
                     "no answer once hung")
        expect_equal([m.data for m in host.messages()], [b"first"], "answered")
        expect_equal(host.hung_on().data, b"second", "hung on")

    with ctx.host(args=("--exit-after", 2)) as host:
        for text in ("one", "two"):
            expect_equal(send_copydata(ctx, host.title, "1", text), 0, f"answer to {text}")
        ctx.wait_for(lambda: not host.process.running(), what="the host to exit")
        expect(host.exited(), "host.log says exit")
        expect_equal(send_copydata(ctx, host.title, "1", "three"), 1, "window gone")


# exe, its options, service and topic as the client spells them, log name
DDE_SERVERS = [
    ("SumatraPDF", ["-reuse-instance", "\ubb38\uc11c.pdf"], "sumatra", "CONTROL", "sumatra"),
    ("acrobat", ["--service", "AcroviewR11"], "ACROVIEWR11", "control", "acrobat"),
]


@scenario(locale=KOREAN)
def dde_servers_read_ansi_and_unicode_executes(ctx):
    for exe, server_options, service, topic, log in DDE_SERVERS:
        server = ctx.start(ctx.standin(exe), server_options, ready=log)
        sent = []
        for flavour, options in (("ansi", []), ("unicode", ["--unicode"])):
            command = f'[ForwardSearch("\ubb38\uc11c.pdf","\uac00 {flavour}.tex",7,0)]'
            result = ctx.run(ctx.standin("ddeclient"), [service, topic, command, *options])
            expect_equal(result.code, 0, f"{exe} {flavour} client exit")
            sent.append(command)
        ctx.wait_for(lambda: len(logs.dde_executes(ctx.log_dir, log)) >= 2, what=f"{log} executes")
        expect_equal(logs.dde_executes(ctx.log_dir, log), sent, f"{exe} executes")
        start = logs.dde_events(ctx.log_dir, log)[0]
        expect(start.startswith("start ") and start.endswith(" ".join(server_options)),
               f"{exe} start line {start!r}")
        server.kill()


# mode, client options, client exit code, commands the server logs
DDE_MODES = [
    ("refuse", [], 2, []),
    ("noack", [], 0, ["cmd"]),
    ("noack", ["--timeout", "1000"], 3, ["cmd"]),
    ("normal", ["--timeout", "5000"], 0, ["cmd"]),
]


@scenario
def dde_server_modes_refuse_or_withhold_acks(ctx):
    for mode, options, code, executes in DDE_MODES:
        (ctx.log_dir / "sumatra.log").unlink(missing_ok=True)
        server = ctx.start(ctx.standin("SumatraPDF"), env={"STANDIN_DDE_MODE": mode},
                           ready="sumatra")
        result = ctx.run(ctx.standin("ddeclient"), ["SUMATRA", "control", "cmd", *options])
        expect_equal(result.code, code, f"{mode} {options} client exit")
        if executes:
            ctx.wait_for(lambda: logs.dde_executes(ctx.log_dir), what="the execute")
        else:
            ctx.wait_for(lambda: any("refused" in e for e in logs.dde_events(ctx.log_dir)),
                         what="the refusal")
        expect_equal(logs.dde_executes(ctx.log_dir), executes, f"{mode} executes")
        server.kill()


# box type, answer, result expected, button count
DIALOG_CASES = [
    ("yesno", "no", 7, 2),
    ("yesno", "yes", 6, 2),
    ("yesno", None, 6, 2),
    ("ok", "ok", 1, 1),
    ("okcancel", "yes", 1, 2),  # no Yes button: the first one is taken
]


@scenario
def dialog_answerer_reads_and_answers_message_boxes(ctx):
    text = "Line one\\nC:\\\\dir\\\\file.tex"  # msgbox turns \n into a line break
    for number, (box, answer, result, buttons) in enumerate(DIALOG_CASES, 1):
        with ctx.dialogs(answer) as answerer:
            ctx.run(ctx.standin("msgbox"), [f"Box {number}", text, "--type", box])
            dialog = answerer.wait_dialogs(1)[-1]
        (ctx.log_dir / "dialogs.log").unlink()
        expect_equal(dialog.caption, f"Box {number}", "caption")
        expect_equal(dialog.text, "Line one\nC:\\\\dir\\\\file.tex", "text")
        expect_equal(len(dialog.buttons), buttons, f"buttons {dialog.buttons}")
        expect_equal(dialog.answer, result, f"{box}/{answer} answered")
        expect_equal(ctx.log_lines("msgbox.log")[-1], f"result={result}", f"{box}/{answer} result")


@scenario(locale=KOREAN)
def dialog_answerer_reads_hangul_from_ansi_boxes(ctx):
    caption, text = "\uacbd\uace0", "\ud30c\uc77c\uc774 \uc5c6\uc2b5\ub2c8\ub2e4"
    with ctx.dialogs() as answerer:
        ctx.run(ctx.standin("msgbox"), [caption, text, "--ansi"])
        dialog = answerer.wait_dialogs(1)[0]
    expect_equal((dialog.caption, dialog.text), (caption, text), "caption and text")


# STANDIN_KPSE_MODE, variable, more environment, exit code, stdout
KPSE_CASES = [
    ("normal", "FONTCONFIG_PATH", {}, 0, b"c:/texlive/2011/texmf-var/fonts/conf\r\n"),
    ("normal", "FONTCONFIG_FILE", {}, 0, b"fonts.conf\r\n"),
    ("normal", "FONTCONFIG_FILE", {"STANDIN_FONTCONFIG_FILE": "my.conf"}, 0, b"my.conf\r\n"),
    ("normal", "FONTCONFIG_PATH", {"STANDIN_FONTCONFIG_PATH": "d:/f"}, 0, b"d:/f\r\n"),
    ("nul", "FONTCONFIG_FILE", {}, 0, b"fonts.conf\0TRAILING"),
    ("large", "FONTCONFIG_FILE", {}, 0, b"x" * 100000 + b"fonts.conf\r\n"),
    ("nothing", "FONTCONFIG_FILE", {}, 0, b""),
    # Its own call is in kpsewhich.log: it answers at once.
    ("after", "FONTCONFIG_FILE", {"STANDIN_KPSE_AFTER": "kpsewhich.log|=FONTCONFIG_FILE"}, 0,
     b"fonts.conf\r\n"),
    # A line that never comes: it answers all the same once it gives up.
    ("after", "FONTCONFIG_PATH", {"STANDIN_KPSE_AFTER": "kpsewhich.log|never",
                                  "STANDIN_KPSE_AFTER_MS": "200"}, 0,
     b"c:/texlive/2011/texmf-var/fonts/conf\r\n"),
    ("normal", "TEXMFHOME", {}, 1, b""),
]


@scenario
def kpsewhich_answers_in_each_mode(ctx):
    for mode, variable, env, code, stdout in KPSE_CASES:
        result = ctx.run(ctx.standin("kpsewhich"), [f"--var-value={variable}"],
                         env={"STANDIN_KPSE_MODE": mode, **env})
        expect_equal((result.code, result.stdout), (code, stdout), f"{mode} {variable} {env}")
    # Found by its bare name on the search path, as a program would find it.
    result = ctx.tool("cmd", ["/c", "kpsewhich", "--var-value", "FONTCONFIG_FILE"])
    expect_equal(result.stdout, b"fonts.conf\r\n", "through the search path")
    calls = logs.kpsewhich_calls(ctx.log_dir)
    expect_equal(len(calls), len(KPSE_CASES) + 1, "logged calls")
    expect(calls[0].endswith(" --var-value=FONTCONFIG_PATH"), f"first call {calls[0]!r}")
    expect(calls[-1].endswith(" --var-value FONTCONFIG_FILE"), f"last call {calls[-1]!r}")
    expect_equal(ctx.log_lines("kpsewhich-after.log"),
                 ["FONTCONFIG_FILE answered after the line",
                  "FONTCONFIG_PATH answered without the line"], "the after mode says which")


@scenario
def recorders_write_down_their_starts(ctx):
    (ctx.work / "sub").mkdir()
    for name in ("a.eps", "sub/b.pdf", "noext"):
        (ctx.work / name).write_text("%!PS\n")
    args = ["-v", "a.eps", "sub\\b.pdf", "noext", "missing.eps", "sub"]
    expect_equal(ctx.run(ctx.standin("extractbb"), args).code, 0, "extractbb exit")
    for bb in ("a.bb", "sub/b.bb", "noext.bb"):
        expect_equal((ctx.work / bb).read_bytes(), b"%%BoundingBox: 0 0 10 10\r\n", bb)
    expect(not (ctx.work / "missing.bb").exists() and not (ctx.work / "sub.bb").exists(),
           "no .bb for missing files or folders")
    launch = logs.launches(ctx.log_dir, "extractbb")[0]
    expect_equal(launch.cwd, ctx.win(ctx.work), "extractbb cwd")
    expect(launch.cmd.endswith(" ".join(args)), f"extractbb cmd {launch.cmd!r}")

    ctx.tool("cmd", ["/c", "start", "/wait", "/min", "viewer", "doc.pdf"], cwd=ctx.log_dir)
    launch = logs.launches(ctx.log_dir, "viewer")[0]
    # Wine's "start /min" asks for SW_SHOWMINIMIZED.
    expect_equal((launch.cwd, launch.show), (ctx.win(ctx.log_dir), 2), "viewer cwd and show")
    expect(launch.cmd.endswith("doc.pdf"), f"viewer cmd {launch.cmd!r}")

    for name in ("FoxitReader", "pdfplus"):
        viewer = ctx.start(ctx.standin(name), ["/A", "page=2", "x.pdf"], ready=name.lower())
        expect(viewer.running(), f"{name} stays open")
        expect_equal(len(logs.launches(ctx.log_dir, name)), 1, f"{name} logged")
        viewer.kill()


@scenario
def harness_maps_paths_and_restores_the_registry(ctx):
    expect_equal(ctx.linux(ctx.win(ctx.work)), ctx.work, "path round trip")
    key = r"HKCU\Software\PelvaneHarnessProbe\Deeper"
    ctx.reg_add(key, "Name", "\ud55c value")
    ctx.reg_add(key, None, "default")
    ctx.reg_add(key, "Count", 5, kind="REG_DWORD")
    expect_equal(ctx.reg_query(key, "Name"), ("REG_SZ", "\ud55c value"), "string value")
    expect_equal(ctx.reg_query(key, None), ("REG_SZ", "default"), "default value")
    expect_equal(ctx.reg_query(key, "Count"), ("REG_DWORD", 5), "number value")
    ctx.reg_add(key, "Path", "%TEMP%\\x", kind="REG_EXPAND_SZ")
    expect_equal(ctx.reg_query(key, "Path"), ("REG_EXPAND_SZ", "%TEMP%\\x"), "expandable value")
    ctx.reg_add(r"HKCU\Software\Wine", "PelvaneProbe", "x")

    machine = r"HKLM\Software\PelvaneHarnessProbe"
    ctx.reg_add(machine, "Where", "here")
    seen_at = machine if ctx.arch == "x86_64" else r"HKLM\Software\Wow6432Node\PelvaneHarnessProbe"
    expect_equal(ctx.reg_query(seen_at, "Where", view=None), ("REG_SZ", "here"),
                 "the program's own view")

    ctx.registry.restore()
    expect(not ctx.registry.key_exists(r"HKCU\Software\PelvaneHarnessProbe"), "new key removed")
    expect(not ctx.registry.key_exists(machine, view=ctx._view("auto")), "HKLM key removed")
    expect_equal(ctx.reg_query(r"HKCU\Software\Wine", "PelvaneProbe"), None, "added value removed")
    expect(ctx.registry.key_exists(r"HKCU\Software\Wine\Drivers"), "existing keys kept")
