#!/usr/bin/env bash
# Everything that checks Pelvane: sets up a fresh Debian machine, builds,
# runs the unit tests (plain and under ASan/UBSan), fuzzes for a bounded
# time, and runs the Windows program for real under Wine, both builds.
#
#   bash scripts/test.sh [--i686-all]
#
# Where the kernel runs 32-bit programs only through qemu, the i686 build
# runs a named set of the Wine scenarios (tests/wine/run_wine_tests.py
# says which); --i686-all runs every one of them there too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Asked once: whether this machine runs 32-bit programs, natively or
# through qemu, decides which Wine scenarios can run and how. The answer is
# handed down to the scenario run.
PELVANE_32BIT="$(python3 tests/wine/harness/bits.py --value)"
export PELVANE_32BIT
python3 tests/wine/harness/bits.py

bash scripts/build.sh

echo "== unit tests"
ctest --test-dir build/native --output-on-failure -j "$(nproc)"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DPELVANE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"

echo "== fuzzing"
bash scripts/fuzz.sh

echo "== Wine harness rules"
python3 tests/wine/harness_test.py
python3 tests/wine/real_viewer_test.py

echo "== both builds' version resource and manifest; the release archive, built twice"
python3 tests/wine/harness/program_check.py --build-dir build
bash scripts/package.sh

# Last, so that the run ends with its closing lines: how 32-bit programs
# ran, for each build what ran and what was skipped, each real SumatraPDF
# apart, and what this run did not test at all (the i686 build where
# 32-bit programs cannot run, the i686 scenarios outside the named set
# where they run through qemu). Two at once, each in a prefix of its own:
# much of a scenario's time is waiting for Wine.
echo "== Wine scenarios"
python3 tests/wine/run_wine_tests.py --build-dir build --arch i686 --arch x86_64 --jobs 2 "$@"
