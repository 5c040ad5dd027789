#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded
# time on a copy of the checked-in corpus. Any crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${PELVANE_FUZZ_SECONDS:-15}

cmake -S . -B build/fuzz -DPELVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_binding fuzz_arguments fuzz_paths fuzz_version_list fuzz_synctex

status=0
for target in binding arguments paths version_list synctex; do
  work="build/fuzz/run/$target"
  rm -rf "$work" && mkdir -p "$work/corpus"
  cp tests/fuzz/corpus/$target/* "$work/corpus/"
  if (cd "$work" && "../../tests/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -max_len=4096 \
        -print_final_stats=0 corpus >log.txt 2>&1); then
    echo "fuzz ok $target ($(grep -o 'Done [0-9]* runs' "$work/log.txt"))"
  else
    echo "fuzz FAIL $target: see $work/log.txt"; tail -30 "$work/log.txt"; status=1
  fi
done
exit $status
