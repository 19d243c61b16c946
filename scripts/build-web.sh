#!/bin/sh
# Builds the web interface into backend/static, installing its npm packages first if needed.
set -eu
here="$(dirname "$0")"
sh "$here/setup-web.sh"
cd "$here/../web"
"${ZV_NPM:-npm}" run --silent build
touch ../backend/static/index.html
