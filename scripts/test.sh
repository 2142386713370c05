#!/usr/bin/env bash
# Builds everything and runs every test layer: native unit tests (plain and under ASan+UBSan),
# the Windows builds, and the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh

start=$SECONDS
step() { printf '\n==== [%dm%02ds] %s\n' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) "$*"; }
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

step "native build and unit tests"
build native
ctest --test-dir build/native --output-on-failure -j "$jobs"

step "sanitizer build and unit tests"
build sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

step "Windows i686 build"
build win32
bash scripts/check-static.sh build/win32

source scripts/wine-env.sh
preset=$(wine_test_preset)
if [ "$preset" != win32 ]; then
  step "Windows $preset build (this host's Wine cannot run 32-bit programs)"
  build "$preset"
  bash scripts/check-static.sh "build/$preset"
fi

step "Windows tests under Wine ($preset)"
trap wine_env_stop EXIT
wine_env_start "$root/build/$preset"
ctest --test-dir "build/$preset" --output-on-failure
wine_env_stop
trap - EXIT

step "all tests passed"
