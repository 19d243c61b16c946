#!/usr/bin/env bash
# Prepares a checkout on Debian 12: system packages, the web interface's npm packages and the
# local service's venv. Safe to run again; it only does what is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-system-deps.sh"

sh "$root/scripts/setup-web.sh"

# The program looks for this venv when no other is configured (see README).
venv="$root/backend/.venv"
if [ ! -x "$venv/bin/python" ]; then
  /usr/bin/python3 -m venv --system-site-packages "$venv"
fi
