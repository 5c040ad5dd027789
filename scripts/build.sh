#!/usr/bin/env bash
# Builds the native logic with its unit tests and Pelvane.exe (with the
# test stand-ins) for i686 and x86_64. Output goes to build/.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/native -j "$JOBS"

for arch in i686 x86_64; do
  cmake -S . -B "build/$arch" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-$arch.cmake" >/dev/null
  cmake --build "build/$arch" -j "$JOBS"
done
