#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: checks with
# dpkg first and only runs apt-get when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # benchmark peers of the archive codec and of the sprite drawing
  liblz4-dev zlib1g-dev libpixman-1-dev
  # platform layer back ends
  libsdl2-dev libstb-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libenet-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libvorbis-dev libogg-dev
  # fixture makers (standard tools only)
  ffmpeg vorbis-tools
  # a real X server for the second run of the window and game tests, and its
  # test extension for pointer moves and clicks
  xvfb libxtst6
)

# One query of the package database for the whole list, as ./run.sh asks on
# every start; a package it does not know, or knows but not as installed, is
# missing.
answer=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2> /dev/null || true)
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then
    installed[$name]=1
  fi
done <<< "$answer"
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
