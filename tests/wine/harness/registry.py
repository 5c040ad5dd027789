"""The prefix's registry, read and written with Wine's reg.exe.

A scenario's registry changes are undone when it ends: before a key is
first written, the nearest existing ancestor is exported (or the new
branch noted), and afterwards the branch is deleted and re-imported.

`view` picks the registry view: "32" or "64" (reg's /reg:32, /reg:64),
None for reg.exe's own (64-bit) view.
"""

import re

from .errors import ScenarioFailure

_TYPES = ("REG_SZ", "REG_EXPAND_SZ", "REG_MULTI_SZ", "REG_DWORD", "REG_QWORD", "REG_BINARY",
          "REG_NONE")


def _view_args(view):
    if view is None:
        return []
    if str(view) not in ("32", "64"):
        raise ValueError(f"registry view must be '32' or '64', not {view!r}")
    return [f"/reg:{view}"]


def _value_args(name):
    return ["/ve"] if name is None else ["/v", name]


class Registry:
    def __init__(self, run_reg, scratch_dir):
        """`run_reg(args)` runs reg.exe with `args` and returns a RunResult."""
        self._run = run_reg
        self._scratch = scratch_dir
        self._saved = {}  # (branch, view) -> exported file, or None when new

    def _reg(self, args, check=True):
        result = self._run(args)
        if check and result.code != 0:
            raise ScenarioFailure(f"reg {' '.join(args)} failed ({result.code}): "
                                  f"{result.stdout.decode(errors='replace').strip()}")
        return result

    def key_exists(self, key, view=None):
        return self._reg(["query", key, *_view_args(view)], check=False).code == 0

    def _remember(self, key, view):
        """Notes how to restore the branch holding `key` before it is changed."""
        if any(v == view and _within(key, branch) for branch, v in self._saved):
            return
        if self.key_exists(key, view):
            saved = self._scratch / f"reg-{len(self._saved):03d}.reg"
            self._reg(["export", key, str(saved), "/y", *_view_args(view)])
            self._saved[(key, view)] = saved
            return
        # A new branch: remember its first missing key, to delete it whole.
        branch = key
        while "\\" in branch:
            parent = branch.rsplit("\\", 1)[0]
            if "\\" not in parent or self.key_exists(parent, view):
                break
            branch = parent
        self._saved[(branch, view)] = None

    def add(self, key, name, data, kind="REG_SZ", view=None):
        """Sets value `name` (None: the key's default value) of `key`."""
        if kind not in _TYPES:
            raise ValueError(f"unknown registry type {kind}")
        self._remember(key, view)
        args = ["add", key, *_value_args(name), "/t", kind]
        if data is not None:
            args += ["/d", str(data)]
        self._reg(args + ["/f", *_view_args(view)])

    def add_key(self, key, view=None):
        self._remember(key, view)
        self._reg(["add", key, "/f", *_view_args(view)])

    def delete(self, key, name=None, view=None):
        """Deletes value `name` of `key`, or the whole key when `name` is None."""
        if not self.key_exists(key, view):
            return
        self._remember(key, view)
        args = ["delete", key, *(["/v", name] if name is not None else []), "/f",
                *_view_args(view)]
        self._reg(args, check=False)

    def query(self, key, name=None, view=None):
        """(type, data text) of a value, or None when it is absent."""
        result = self._reg(["query", key, *_value_args(name), *_view_args(view)], check=False)
        if result.code != 0:
            return None
        wanted = "(Default)" if name is None else name
        for line in result.stdout.decode("utf-8", errors="replace").splitlines():
            match = re.match(r"^    (.*?)    (REG_[A-Z_]+)    ?(.*)$", line)
            if match and match.group(1).lower() == wanted.lower():
                return match.group(2), match.group(3)
        return None

    def restore(self):
        """Puts back every branch this scenario changed."""
        for (branch, view), saved in reversed(list(self._saved.items())):
            self._reg(["delete", branch, "/f", *_view_args(view)], check=False)
            if saved is not None:
                self._reg(["import", str(saved), *_view_args(view)], check=False)
        self._saved.clear()


def _within(key, branch):
    key, branch = key.lower(), branch.lower()
    return key == branch or key.startswith(branch + "\\")
