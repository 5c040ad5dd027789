"""The prefix's registry, read and written with Wine's reg.exe.

A scenario's registry changes are undone when it ends: before a key is
first written, the nearest existing ancestor is exported (or the new
branch noted), and afterwards the branch is deleted and re-imported.

`view` picks the registry view: "32" or "64" (reg's /reg:32, /reg:64),
None for reg.exe's own (64-bit) view.
"""

import re
import struct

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
        """(type, data) of a value, or None when it is absent. Data is a str
        for REG_SZ and REG_EXPAND_SZ, an int for REG_DWORD and REG_QWORD, a
        list for REG_MULTI_SZ, bytes otherwise. Read from an export, which
        keeps every character (reg query prints in the console code page)."""
        if not self.key_exists(key, view):
            return None
        exported = self._scratch / "reg-query.reg"
        self._reg(["export", key, str(exported), "/y", *_view_args(view)])
        values = _first_section(exported.read_bytes().decode("utf-16"))
        return values.get("@" if name is None else name.lower())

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


def _first_section(text):
    """The values of the first key in a .reg export: {lower name or "@": (type, data)}."""
    text = re.sub(r"\\\r?\n\s*", "", text)  # joins continued hex lines
    values, seen_section = {}, False
    for line in text.splitlines():
        if line.startswith("["):
            if seen_section:
                break
            seen_section = True
            continue
        match = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
        if seen_section and match:
            name = "@" if match.group(1) == "@" else _unquote(match.group(2)).lower()
            values[name] = _reg_data(match.group(3))
    return values


def _unquote(text):
    return re.sub(r"\\(.)", r"\1", text)


_HEX_KINDS = {"": "REG_BINARY", "0": "REG_NONE", "2": "REG_EXPAND_SZ", "7": "REG_MULTI_SZ",
              "b": "REG_QWORD"}


def _reg_data(text):
    if text.startswith('"'):
        return "REG_SZ", _unquote(text[1:-1])
    if text.startswith("dword:"):
        return "REG_DWORD", int(text[6:], 16)
    match = re.match(r"^hex(?:\(([0-9a-f]+)\))?:(.*)$", text)
    if not match:
        return "REG_NONE", text
    kind = _HEX_KINDS.get(match.group(1) or "", "REG_BINARY")
    raw = bytes(int(b, 16) for b in match.group(2).split(",") if b.strip())
    if kind == "REG_EXPAND_SZ":
        return kind, raw.decode("utf-16-le").rstrip("\0")
    if kind == "REG_MULTI_SZ":
        return kind, [s for s in raw.decode("utf-16-le").split("\0") if s]
    if kind == "REG_QWORD":
        return kind, struct.unpack("<Q", raw)[0]
    return kind, raw
