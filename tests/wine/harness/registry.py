"""The prefix's registry, read and written with Wine's reg.exe.

A scenario's registry changes are undone when it ends: before a key is
first written, the nearest existing ancestor is exported (or the new
branch noted), and afterwards the branch is deleted and re-imported.

`view` picks the registry view: "32" or "64" (reg's /reg:32, /reg:64),
None for reg.exe's own (64-bit) view.
"""

import re
import struct

from .errors import HarnessFailure, ScenarioFailure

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
        """`run_reg(args, ok)` runs reg.exe with `args` and returns a
        RunResult; an exit code not in `ok` raises HarnessFailure."""
        self._run = run_reg
        self._scratch = scratch_dir
        self._saved = {}  # (branch, view) -> exported file, or None when new

    def _reg(self, args, ok=(0,)):
        return self._run(args, ok)

    def key_exists(self, key, view=None):
        # reg query: 0 found, 1 not found; anything else is reg's own failure.
        return self._reg(["query", key, *_view_args(view)], ok=(0, 1)).code == 0

    def _remember(self, key, view):
        """Notes how to restore the branch holding `key` before it is
        changed. Returns whether `key` exists when it had to look, else None."""
        if any(v == view and _within(key, branch) for branch, v in self._saved):
            return None
        if self.key_exists(key, view):
            saved = self._scratch / f"reg-{len(self._saved):03d}.reg"
            self._reg(["export", key, str(saved), "/y", *_view_args(view)])
            self._saved[(key, view)] = saved
            return True
        # A new branch: remember its first missing key, to delete it whole.
        branch = key
        while "\\" in branch:
            parent = branch.rsplit("\\", 1)[0]
            if "\\" not in parent or self.key_exists(parent, view):
                break
            branch = parent
        self._saved[(branch, view)] = None
        return False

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
        """Deletes value `name` of `key`, or the whole key when `name` is None.
        An absent key is remembered too: whatever the program under test
        makes there is removed on restore."""
        exists = self._remember(key, view)
        if exists is None:
            exists = self.key_exists(key, view)
        if not exists:
            return
        if name is None:
            self._reg(["delete", key, "/f", *_view_args(view)])
            gone = not self.key_exists(key, view)
        else:
            # 1: there was no such value.
            self._reg(["delete", key, "/v", name, "/f", *_view_args(view)], ok=(0, 1))
            gone = self.query(key, name, view) is None
        if not gone:
            raise HarnessFailure(f"reg delete left {key} {name or '(key)'} in place")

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
        """Puts back every branch this scenario changed. Tries them all, then
        raises HarnessFailure when any could not be put back: a later
        scenario would otherwise run on this one's registry."""
        failures = []
        for (branch, view), saved in reversed(list(self._saved.items())):
            try:
                # 1: the branch is not there (a new one never made), or reg
                # could not delete it. A key others hold open is emptied but
                # stays; one that still holds anything was not deleted.
                deleted = self._reg(["delete", branch, "/f", *_view_args(view)], ok=(0, 1))
                if deleted.code == 1 and self.key_exists(branch, view) and \
                        not self._empty(branch, view):
                    raise HarnessFailure(f"reg delete could not remove {branch}")
                if saved is not None:
                    # A key others hold open (HKCU\Software\Wine) loses its
                    # values and subkeys but stays: the import refills it.
                    self._reg(["import", str(saved), *_view_args(view)])
                elif self.key_exists(branch, view):
                    raise HarnessFailure(f"{branch} is still there after reg delete")
            except ScenarioFailure as failure:
                failures.append(f"{branch} (view {view}): {failure}")
        self._saved.clear()
        if failures:
            raise HarnessFailure("the registry could not be restored:\n" + "\n".join(failures))


    def _empty(self, key, view):
        """Whether `key` holds no value and no subkey."""
        exported = self._scratch / "reg-left.reg"
        self._reg(["export", key, str(exported), "/y", *_view_args(view)])
        text = exported.read_bytes().decode("utf-16")
        sections = [line for line in text.splitlines() if line.startswith("[")]
        return len(sections) == 1 and not _first_section(text)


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
