#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  cc65
  libsdl2-dev libimgui-dev libstb-dev libgl-dev libgl1-mesa-dri
  xvfb xauth zenity curl
  zlib1g-dev clang libclang-rt-14-dev
  libfreetype-dev libharfbuzz-dev unicode-data fonttools
  fonts-lato fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
