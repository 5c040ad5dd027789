#!/usr/bin/env bash
# Pelvane's benchmarks under Wine (see bench/README.md). Builds Pelvane if
# it is missing, builds the floor and peakmem programs for each
# architecture with the mingw compilers into build/bench-<arch>/, then runs
# bench/driver.py, which prints the table. Extra arguments go to the
# driver (--arch i686, --runs N, --only 1 ...). Benchmark 5 drives the real
# SumatraPDF that scripts/get-viewer.sh fetches, and pdflatex.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! -x build/i686/Pelvane.exe || ! -x build/x86_64/Pelvane.exe ]]; then
  bash scripts/build.sh
fi

for arch in i686 x86_64; do
  out="build/bench-$arch"
  mkdir -p "$out"
  # Linked the way Pelvane is: everything but Windows' own DLLs inside.
  flags=(-std=c++17 -O2 -Wall -Wextra -static -static-libgcc -static-libstdc++)
  "$arch-w64-mingw32-g++" "${flags[@]}" -o "$out/floor.exe" bench/floor.cpp -luser32
  "$arch-w64-mingw32-g++" "${flags[@]}" -o "$out/peakmem.exe" bench/peakmem.cpp -lpsapi
done

echo "$(date)  $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)" \
     "$(/usr/lib/wine/wine64 --version 2>/dev/null || true)"
exec python3 bench/driver.py "$@"
