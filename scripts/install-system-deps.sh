#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: apt is only asked when something is missing.
set -euo pipefail

packages=(
  # native build
  build-essential cmake pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libbrotli-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # local banking service
  python3 python3-venv python3-fastapi python3-uvicorn python3-argon2
  python3-cryptography python3-httpx python3-pytest
  # display-less window and browser tests
  xvfb xauth x11-utils xdotool xclip chromium fonts-dejavu-core
  # accessibility tree for driving the real window in end-to-end tests
  dbus-x11 at-spi2-core python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
echo "Installiere Systempakete: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
