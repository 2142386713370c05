#!/usr/bin/env bash
# Builds everything and runs every test layer: native unit tests (plain and under ASan+UBSan),
# the fuzz targets for a bounded time, the Windows builds, and the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh

start=$SECONDS
step() { printf '\n==== [%dm%02ds] %s\n' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) "$*"; }
build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

step "include directions"
python3 scripts/check-includes.py

step "native build and unit tests"
build native
ctest --test-dir build/native --output-on-failure -j "$jobs"

step "sanitizer build and unit tests"
build sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

step "fuzz targets, a fixed set of inputs each"
bash scripts/fuzz.sh --repeatable

source scripts/wine-env.sh
preset=$(wine_test_preset)

# The i686 build is what ships: all its tests run where Wine runs 32-bit programs itself, a
# smoke stage of them under qemu-user elsewhere (scripts/test-i686.sh).
step "Windows i686 build"
build win32 -DSETUPKIT_TESTS=ON
bash scripts/check-static.sh build/win32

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

step "the shipped i686 runtime under Wine ($(wine32_mode || true))"
bash scripts/test-i686.sh

step "all tests passed"
