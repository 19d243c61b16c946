#!/bin/sh
# Builds the web interface into backend/static; installs its npm packages first if they are
# missing or older than the lock file.
set -eu
npm="${ZV_NPM:-npm}"
cd "$(dirname "$0")/../web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  "$npm" ci --no-audit --no-fund --loglevel=error
fi
"$npm" run --silent build
touch ../backend/static/index.html
