#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Quick when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev
  zlib1g-dev lzma-dev googletest libgtest-dev
  wine wine64 xvfb xauth imagemagick fonts-wqy-microhei
  7zip libtomlplusplus-dev libcli11-dev nlohmann-json3-dev osslsigncode
  time bc python3 locales ccache
  # MP3 background music under Wine: its media control plays MP3 through GStreamer (decodebin
  # from -base, the mpg123 decoder from -good); lame makes the test's MP3 from a generated tone.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good lame
)

# One query for all: those not installed come back without "installed" (or not at all).
mapfile -t missing < <(
  dpkg-query -W -f='${Package}:${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
    awk -F: '$NF == "installed" { sub(/:[^:]*$/, ""); print }' |
    sort -u | comm -13 - <(printf '%s\n' "${packages[@]}" | sort -u))
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine runs as a Simplified Chinese Windows (code page 936), which needs the host locale.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  echo "deps: generating the zh_CN.UTF-8 locale"
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# The shipped runtime is 32-bit: Wine runs it with its own 32-bit loader where the kernel runs
# 32-bit programs, else with that loader under qemu-user (SETUPKIT_WINE_MODE forces one).
$SUDO env ${SETUPKIT_WINE_MODE+SETUPKIT_WINE_MODE="$SETUPKIT_WINE_MODE"} \
  bash "$(dirname "$0")/env/wine32-setup.sh"
