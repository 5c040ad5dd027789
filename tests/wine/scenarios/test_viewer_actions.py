import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from harness import expect, expect_equal, logs, scenario  # noqa: E402
from pelvane_support import FILE, LOG, host_folder, texts, viewer_ini, write  # noqa: E402


@scenario(archs=("i686",))
def zz_explore_makeindex(ctx):
    bin_dir = host_folder(ctx)
    (bin_dir / "vavoruderize.bat").write_bytes(
        b'@echo off\r\necho [%1] [%CD%]>>"%PELVANE_TEST_LOG_DIR%\\makeindex.log"\r\ntype nul > "%~1.ind"\r\necho y>CONIN$\r\necho after>>"%PELVANE_TEST_LOG_DIR%\\makeindex.log"\r\n')
    main = write(ctx.work / "proj" / "x&mkdir pwned.tex", "x")
    with ctx.host() as host, ctx.dialogs("ok") as answerer:
        p = ctx.start(ctx.standin("action_driver"), [ctx.win(main), "7"])
        ctx.wait_for(lambda: len(ctx.log_lines("makeindex.log")) >= 2)
        import os
        for e in os.listdir("/proc"):
            if e.isdigit():
                try:
                    env = open(f"/proc/{e}/environ","rb").read()
                    if str(ctx.folder).encode() in env:
                        c = open(f"/proc/{e}/cmdline","rb").read()
                        if b"conhost.exe" in c:
                            os.kill(int(e), 9)
                            print("killed", e)
                except OSError: pass
        try:
            code = p.wait(5)
        except Exception as e:
            print("TIMEOUT", e)
            code = None
        print("code", code, texts(host.messages()), answerer.dialogs())
    print(ctx.log_lines("makeindex.log"))
    print(list((ctx.work / "proj").iterdir()))
    raise AssertionError("show")
