#!/usr/bin/env bash
# Builds everything and runs every test layer: native unit tests (plain and under ASan+UBSan),
# the fuzz targets on a fixed set of inputs, the Windows builds, and the Windows tests under Wine.
#   scripts/test.sh           the full run, what CI runs
#   scripts/test.sh --quick   the inner loop: include directions and the native build and unit tests
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
source scripts/lib/steps.sh
source scripts/lib/wine-env.sh
steps_init test

quick=0
case ${1:-} in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

build() {
  local preset=$1
  shift
  quietly cmake --preset "$preset" "$@"
  cmake --build --preset "$preset" -j "$jobs"
}

step "dependencies (scripts/deps.sh)"
bash scripts/deps.sh

step "include directions"
python3 scripts/check-includes.py

step "native build and unit tests"
build native
ctest --test-dir build/native --output-on-failure --no-tests=error -j "$jobs"

if [ "$quick" = 1 ]; then
  step "quick tier passed (the full run adds the sanitizers, the fuzz targets and Windows under Wine)"
  exit 0
fi

step "sanitizer build and unit tests"
build sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure --no-tests=error -j "$jobs"

step "fuzz targets, a fixed set of inputs each"
bash scripts/fuzz.sh --repeatable

# Which build runs the whole Windows suite: the shipped i686 one where Wine runs 32-bit programs at
# native speed, else the x86_64 build of the same sources, with the i686 checks under qemu-user.
wine_select_mode || {
  echo "test: SETUPKIT_WINE_MODE=$WINE_MODE cannot be taken here: $WINE_MODE_REASON" >&2
  exit 1
}
mode=$WINE_MODE
echo
echo "test: Wine mode $mode: $WINE_MODE_REASON"
if [ "$mode" = native ]; then preset=win32 arch=i686; else preset=win64 arch=x86_64; fi

step "Windows i686 build"
build win32 -DSETUPKIT_TESTS=ON -DSETUPKIT_HOST_TOOL="$root/build/native/tools/setupkit"
bash scripts/lib/check-static.sh build/win32

if [ "$preset" = win64 ]; then
  step "Windows x86_64 build (the whole Windows suite runs on it in mode $mode)"
  build win64
  bash scripts/lib/check-static.sh build/win64
fi

trap wine_env_stop EXIT
step "Windows tests under Wine ($preset build, mode $mode)"
wine_env_start "$root/build/$preset" "$arch"
ctest --test-dir "build/$preset" --output-on-failure --no-tests=error
wine_env_stop

case $mode in
  native) echo "test: the i686 checks ran with the whole suite above" ;;
  qemu)
    step "the shipped i686 runtime under Wine (mode qemu: its tests of what differs in 32 bits, and the whole setups)"
    wine_env_start "$root/build/win32" i686
    ctest --test-dir build/win32 --output-on-failure --no-tests=error -L i686_smoke
    wine_env_stop
    ;;
  none) echo "test: the i686 runtime was not run: $WINE_MODE_REASON" ;;
esac
trap - EXIT

step "all tests passed (Wine mode $mode)"
