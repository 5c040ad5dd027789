#!/usr/bin/env bash
# Formats the C++ files git tracks with .clang-format; with --check, only
# says which files differ and fails when any does. clang-format comes from
# scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || bash scripts/setup.sh
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format: the files above differ from .clang-format; run bash scripts/format.sh" >&2
    exit 1
  fi
  echo "format: every C++ file follows .clang-format"
else
  clang-format -i "${files[@]}"
fi
