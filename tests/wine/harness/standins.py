"""The long-running stand-ins as context managers: each starts its
program, waits until it says it is ready, and kills it on leaving."""

from . import logs
from .errors import wait_for


class Host:
    """The host editor (Tovarin.exe of a variant) with its window up.

        with Host(ctx, "full") as host:
            ctx.run(ctx.pelvane, [...])
            message = host.wait_messages(1)[0]

    `title` overrides the title made from the version resource; `args`
    adds options such as ("--hang-after", 2) or ("--exit-after", 1).
    Starting it makes VESKO_BIN name this variant's folder.
    """

    def __init__(self, ctx, variant="full", title=None, args=()):
        self.ctx = ctx
        self.variant = variant
        self.args = (["--title", title] if title is not None else []) + [str(a) for a in args]
        self.process = None
        self.title = None

    def __enter__(self):
        self.ctx.host_variant = self.variant
        self.process = self.ctx.start(self.ctx.host_exe(self.variant), self.args, ready="host")
        self.title = (self.ctx.log_dir / "host.ready").read_bytes().decode("utf-8")
        return self

    def __exit__(self, *exc):
        self.process.kill()

    def messages(self):
        """Every WM_COPYDATA answered so far: CopyData(kind, cb, wparam, data)."""
        return logs.host_messages(self.ctx.log_dir)

    def wait_messages(self, count, timeout=15):
        """Waits until at least `count` messages were answered; returns them all."""
        return wait_for(lambda: len(self.messages()) >= count and self.messages(), timeout,
                        f"{count} WM_COPYDATA message(s) at the host")

    def hung_on(self):
        return logs.host_hung_on(self.ctx.log_dir)

    def exited(self):
        return logs.host_exited(self.ctx.log_dir)


class DialogAnswerer:
    """Answers every modal dialog ("yes", "no", "ok"; None: its first button).

        with DialogAnswerer(ctx, "yes") as answerer:
            ctx.run(ctx.pelvane, [...])
            dialog = answerer.wait_dialogs(1)[0]   # .caption .text .buttons .answer

    With `layout=True` it also writes down each dialog's layout before
    answering it: answerer.wait_layouts(1)[0] (logs.DialogLayout). With
    `hold_ms` it leaves each dialog that long unanswered, as a slow user.
    """

    def __init__(self, ctx, answer=None, layout=False, hold_ms=0):
        self.ctx = ctx
        self.args = (["--answer", answer] if answer else []) + (["--layout"] if layout else []) + \
            (["--hold-ms", str(hold_ms)] if hold_ms else [])
        self.process = None

    def __enter__(self):
        self.process = self.ctx.start(self.ctx.standin("dlganswer"), self.args, ready="dlganswer")
        return self

    def __exit__(self, *exc):
        self.process.kill()

    def dialogs(self):
        return logs.dialogs(self.ctx.log_dir)

    def wait_dialogs(self, count, timeout=15):
        return wait_for(lambda: len(self.dialogs()) >= count and self.dialogs(), timeout,
                        f"{count} dialog(s) answered")

    def layouts(self):
        return logs.dialog_layouts(self.ctx.log_dir)

    def wait_layouts(self, count, timeout=15):
        return wait_for(lambda: len(self.layouts()) >= count and self.layouts(), timeout,
                        f"{count} dialog layout(s) written down")
