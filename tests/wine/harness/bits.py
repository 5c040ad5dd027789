"""Whether and how this machine runs 32-bit programs, asked once per run.

Three kinds of machine:
- "native": the kernel runs 32-bit programs, Wine's 32-bit loader included;
- "qemu": the kernel has its 32-bit emulation turned off ("Exec format
  error"), but it gives each user namespace a binfmt_misc of its own
  (Linux 6.7 and later) and a qemu-i386 of version 10 or later is
  installed: the run goes into a private namespace where 32-bit ELF
  programs are handed to qemu-i386 (harness/namespace.py), and there the
  i686 build and every 32-bit stand-in run;
- cannot: neither; what needs a 32-bit program is skipped, with the reason.

The test run, the demo and the benchmarks all take their answer from here.
It can be handed down (and forced, to try another kind of machine) through
PELVANE_32BIT: "yes" (native), "qemu", or "no" optionally followed by
": reason".
"""

import errno
import os
import platform
import re
import shutil
import subprocess
import sys
from collections import namedtuple

ENV = "PELVANE_32BIT"
NATIVE, QEMU = "native", "qemu"

# how: NATIVE or QEMU when `can`, else None.
Support = namedtuple("Support", "can why how", defaults=(None,))

# Debian's wine32 puts the 32-bit loader here; other layouts keep it elsewhere.
# Never the `wine` wrapper: it falls back to the 64-bit loader.
LOADERS_32 = ["/usr/lib/wine/wine", "/usr/lib/i386-linux-gnu/wine/wine"]
# Static builds: the interpreter is opened when it is registered (flag F),
# and it needs nothing from the 32-bit side.
QEMUS = ["/usr/bin/qemu-i386-static", "/usr/bin/qemu-i386"]
# bookworm's qemu 7.2 runs Wine, but hangs after a few starts.
QEMU_LEAST = (10, 0)
KERNEL_LEAST = (6, 7)  # binfmt_misc per user namespace


def _from_env(value):
    value = value.strip()
    if value.lower() == "yes":
        return Support(True, f"{ENV}=yes", NATIVE)
    if value.lower() == QEMU:
        qemu = find_qemu()
        return Support(True, f"through {qemu or 'qemu-i386'} in a private namespace", QEMU)
    if value.lower().startswith("no"):
        why = value[2:].lstrip(" :")
        return Support(False, why or f"forced by {ENV}=no")
    return None


def find_loader():
    return next((p for p in LOADERS_32 if shutil.which(p)), None)


def find_qemu():
    return next((p for p in QEMUS if shutil.which(p)), None)


def _version(text):
    found = re.search(r"(\d+)\.(\d+)", text)
    return (int(found.group(1)), int(found.group(2))) if found else None


def _run_version(command, env):
    """None when `command --version` ends with code 0, else why not."""
    try:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60, check=False)
    except OSError as failure:
        if failure.errno == errno.ENOEXEC:
            return "exec"
        return f"{command[0]} cannot be started: {failure.strerror}"
    except subprocess.TimeoutExpired:
        return f"{' '.join(command)} did not end within 60 s"
    if done.returncode != 0:
        err = done.stderr.decode("utf-8", "replace").strip()[-300:]
        return f"{' '.join(command)} ended with code {done.returncode}" + \
            (f": {err}" if err else "")
    return None


def _probe_qemu(loader, env):
    """Support for a kernel that runs no 32-bit programs itself."""
    refused = f"the kernel runs no 32-bit programs ({loader} fails with 'Exec format error')"
    kernel = _version(platform.release())
    if kernel is None or kernel < KERNEL_LEAST:
        return Support(False, f"{refused}, and kernel {platform.release()} is older than 6.7, "
                              "so a private namespace cannot hand them to qemu-i386")
    qemu = find_qemu()
    if qemu is None:
        return Support(False, f"{refused}, and qemu-i386 (package qemu-user 10, "
                              "scripts/setup.sh installs it) is not installed")
    try:
        said = subprocess.run([qemu, "--version"], capture_output=True, timeout=30,
                              check=False).stdout.decode("utf-8", "replace")
    except (OSError, subprocess.TimeoutExpired) as failure:
        return Support(False, f"{refused}, and {qemu} --version failed: {failure}")
    version = _version(said)
    if version is None or version < QEMU_LEAST:
        return Support(False, f"{refused}, and {qemu} is version {said.strip()[:60]!r}: "
                              "Wine needs qemu-user 10 or later (7.2 hangs)")
    from . import namespace
    failed = _run_version(namespace.wrap([loader, "--version"], QEMU), env)
    if failed:
        return Support(False, f"{refused}, and through qemu-i386 in a private namespace: "
                              f"{failed}")
    return Support(True, f"through {qemu} {version[0]}.{version[1]} in a private namespace",
                   QEMU)


def _probe():
    loader = find_loader()
    if loader is None:
        return Support(False, "Wine's 32-bit loader (package wine32:i386) is not installed")
    env = dict(os.environ, WINEDEBUG="-all")
    failed = _run_version([loader, "--version"], env)
    if failed == "exec":
        return _probe_qemu(loader, env)
    if failed:
        return Support(False, failed)
    return Support(True, f"{loader} runs", NATIVE)


def support():
    """Support(can, why, how): from PELVANE_32BIT when it is set, else probed."""
    given = os.environ.get(ENV)
    if given:
        answer = _from_env(given)
        if answer is not None:
            return answer
    return _probe()


def env_value(answer):
    """The PELVANE_32BIT value that hands `answer` down to a child run."""
    if not answer.can:
        return f"no: {answer.why}"
    return QEMU if answer.how == QEMU else "yes"


def describe(answer):
    """The answer in plain words, one line."""
    if answer.can and answer.how == QEMU:
        return ("32-bit programs: the kernel runs none itself; Wine's 32-bit parts run "
                f"{answer.why}, so the i686 build runs too.")
    if answer.can:
        return "32-bit programs: this machine runs them natively, so the i686 build runs too."
    return ("32-bit programs: this machine cannot run them (" + answer.why + "). "
            "What needs one, the i686 build included, is skipped.")


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from harness import bits as _bits  # the package's own module, for `namespace`
    found = _bits.support()
    print(_bits.env_value(found) if sys.argv[1:] == ["--value"] else _bits.describe(found))
