#!/usr/bin/env bash
# The main job, end to end: a forward search on the demo project under
# Wine, printing what the host and the viewer received.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
rm -rf build/wine/demo
python3 tests/wine/demo.py --build-dir build "$@"
