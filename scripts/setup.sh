#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the window still lack.
set -euo pipefail

packages=(
  g++ cmake ninja-build
  libexpat1-dev libicu-dev libgtest-dev libbenchmark-dev libcli11-dev
  qt6-base-dev libgl-dev
  fonts-dejavu-core                         # stand-in for Segoe UI
  xvfb xauth                                # a display for screenshots on a machine without one
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
