#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Quick when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev
  zlib1g-dev lzma-dev googletest libgtest-dev
  wine wine64 xvfb xauth imagemagick fonts-wqy-microhei
  7zip libtomlplusplus-dev libcli11-dev nlohmann-json3-dev
  time bc python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
