#!/bin/sh
# Installs the web interface's npm packages exactly as locked, but only when node_modules is
# missing or older than package-lock.json (npm writes node_modules/.package-lock.json on install).
set -eu
npm="${ZV_NPM:-npm}"
cd "$(dirname "$0")/../web"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  "$npm" ci --no-audit --no-fund --loglevel=error
fi
