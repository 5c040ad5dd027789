"""Where the Wine calls of a run happen.

Every run that starts Wine (the scenario runner, the demo, the
benchmarks) begins with `enter(support)`, which starts the run again,
once, as it must be for all of its Wine calls:

- without address randomisation (`setarch -R`): Debian's wine64 sits at a
  fixed address, and a randomised heap now and then lands on the page Wine
  needs for its shared user data, so that the start fails ("failed to map
  the shared user data: c0000018");
- on a machine whose kernel runs 32-bit programs only through qemu
  (harness.bits, kind "qemu"), inside a private user and mount namespace
  whose own binfmt_misc hands i386 ELF programs to qemu-i386. Nothing
  changes outside it. Every wine and wineserver call for a prefix must be
  made inside the same namespace (a wineserver started outside cannot
  start 32-bit children): the whole run lives there, its prefix's
  wineserver included.

    python3 harness/namespace.py -- COMMAND ...   (inside the new namespace:
        mounts binfmt_misc, registers qemu-i386, then runs COMMAND)
"""

import os
import shutil
import subprocess
import sys

MARK = "PELVANE_WINE_NAMESPACE"  # set in the run started again: "qemu" or "plain"
ENTRY = "pelvane-i386"
BINFMT = "/proc/sys/fs/binfmt_misc"
# i386 ELF, executables and shared objects (e_type 2 and 3), e_machine 3.
MAGIC = b"\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
MASK = b"\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
# O: qemu gets the open program (it need not read it by path); P: argv[0]
# kept; F: the interpreter opened now, so it is found whatever the
# program's own view of the file system.
FLAGS = "OPF"
UNSHARE = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private",
           "--fork", "--kill-child"]


def _no_randomisation():
    return ["setarch", "-R"] if shutil.which("setarch") else []


def wrap(argv, how):
    """The command line that runs `argv` as every Wine call of a run is
    run: without address randomisation, and for `how` "qemu" inside a
    namespace of its own where qemu-i386 runs 32-bit programs."""
    from .bits import QEMU
    inner = list(argv)
    if how == QEMU:
        inner = UNSHARE + ["--", sys.executable, os.path.abspath(__file__), "--"] + inner
    return _no_randomisation() + inner


def inside():
    return bool(os.environ.get(MARK))


def enter(support, argv=None):
    """Starts this run again (never returns) as `wrap` makes it, unless it
    is already there. The answer is handed down in PELVANE_32BIT so that
    the run started again asks nothing twice."""
    from . import bits
    if inside():
        return
    argv = list(argv or [sys.executable, *sys.argv])
    os.environ[bits.ENV] = bits.env_value(support)
    os.environ[MARK] = "plain"
    sys.stdout.flush()
    sys.stderr.flush()
    command = wrap(argv, support.how)
    os.execvp(command[0], command)


def register(qemu):
    """Mounts this namespace's binfmt_misc and registers i386 ELF for `qemu`
    in it; nothing when that is done already."""
    if os.path.exists(os.path.join(BINFMT, ENTRY)):
        return
    if not os.path.exists(os.path.join(BINFMT, "register")):
        subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", BINFMT], check=True)
    line = b":" + ENTRY.encode() + b":M::" + MAGIC + b":" + MASK + b":" + \
        qemu.encode() + b":" + FLAGS.encode()
    with open(os.path.join(BINFMT, "register"), "wb") as f:
        f.write(line)


def _main(argv):
    if len(argv) < 2 or argv[0] != "--":
        sys.exit("usage: namespace.py -- COMMAND ...")
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from harness import bits
    qemu = bits.find_qemu()
    if qemu is None:
        sys.exit("namespace: no qemu-i386 installed")
    try:
        register(qemu)
    except (OSError, subprocess.CalledProcessError) as failure:
        sys.exit(f"namespace: could not register {qemu} in this namespace's binfmt_misc: "
                 f"{failure}")
    os.environ[MARK] = bits.QEMU
    os.execvp(argv[1], argv[1:])


if __name__ == "__main__":
    _main(sys.argv[1:])
