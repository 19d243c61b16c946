#!/usr/bin/env bash
# Builds everything that is out of date and starts Zelvar.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" --target zelvar-desktop -j"$(nproc)"
exec "$root/build/zelvar-desktop"
