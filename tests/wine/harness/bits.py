"""Whether this machine can run 32-bit programs, asked once per run.

Some kernels have their 32-bit emulation turned off: every 32-bit ELF
program fails there with "Exec format error", Wine's 32-bit loader
included, so neither the i686 build nor any 32-bit stand-in can run. The
test run, the demo and the benchmarks all take their answer from here.

The answer can be handed down (and forced, to try the other kind of
machine) through PELVANE_32BIT: "yes", or "no" optionally followed by
": reason".
"""

import errno
import os
import shutil
import subprocess
from collections import namedtuple

ENV = "PELVANE_32BIT"

Support = namedtuple("Support", "can why")

# Debian's wine32 puts the 32-bit loader here; other layouts keep it elsewhere.
# Never the `wine` wrapper: it falls back to the 64-bit loader.
LOADERS_32 = ["/usr/lib/wine/wine", "/usr/lib/i386-linux-gnu/wine/wine"]


def _from_env(value):
    value = value.strip()
    if value.lower() == "yes":
        return Support(True, f"{ENV}=yes")
    if value.lower().startswith("no"):
        why = value[2:].lstrip(" :")
        return Support(False, why or f"forced by {ENV}=no")
    return None


def _probe():
    loader = next((p for p in LOADERS_32 if shutil.which(p)), None)
    if loader is None:
        return Support(False, "Wine's 32-bit loader (package wine32:i386) is not installed")
    env = dict(os.environ, WINEDEBUG="-all")
    try:
        done = subprocess.run([loader, "--version"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60, check=False)
    except OSError as failure:
        if failure.errno == errno.ENOEXEC:
            return Support(False, "the kernel runs no 32-bit programs: "
                                  f"{loader} fails with 'Exec format error'")
        return Support(False, f"{loader} cannot be started: {failure.strerror}")
    except subprocess.TimeoutExpired:
        return Support(False, f"{loader} --version did not end within 60 s")
    if done.returncode != 0:
        return Support(False, f"{loader} --version ended with code {done.returncode}")
    return Support(True, f"{loader} runs")


def support():
    """Support(can, why): from PELVANE_32BIT when it is set, else probed."""
    given = os.environ.get(ENV)
    if given:
        answer = _from_env(given)
        if answer is not None:
            return answer
    return _probe()


def env_value(answer):
    """The PELVANE_32BIT value that hands `answer` down to a child run."""
    return "yes" if answer.can else f"no: {answer.why}"


def describe(answer):
    """The answer in plain words, one line."""
    if answer.can:
        return "32-bit programs: this machine runs them, so the i686 build runs too."
    return ("32-bit programs: this machine cannot run them (" + answer.why + "). "
            "What needs one, the i686 build included, is skipped.")


if __name__ == "__main__":
    import sys
    found = support()
    print(env_value(found) if sys.argv[1:] == ["--value"] else describe(found))
