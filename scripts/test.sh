#!/usr/bin/env bash
# Builds everything and runs every test: native unit and window tests, the local service's
# tests, the web interface's unit and browser tests and the format checks, all through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
cd "$root/build"
ctest --output-on-failure --timeout 900 "$@"
