#!/usr/bin/env bash
# The main job: build setupkit and the Windows runtime, make the example product's setup program,
# and show what it holds and what it would do to a Windows machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh

echo "== building setupkit (Linux) and the Windows runtime (i686)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
cmake --preset win32 -DSETUPKIT_TESTS=OFF >/dev/null
cmake --build --preset win32 -j "$(nproc)" >/dev/null
setupkit=$root/build/native/tools/setupkit
runtime=$root/build/win32/runtime
ls -l "$runtime" | sed 1d | awk '{printf "  %-14s %9d bytes\n", $9, $5}'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
setup=$work/DemoSetup.exe

echo
echo "== setupkit build examples/demo/manifest.toml"
"$setupkit" build examples/demo/manifest.toml -o "$setup" --runtime "$runtime"
ls -l "$setup" | awk '{printf "  %s: %d bytes\n", "DemoSetup.exe", $5}'

echo
echo "== setupkit list"
"$setupkit" list "$setup"

echo
echo "== setupkit test"
"$setupkit" test "$setup"

echo
echo "== setupkit extract"
"$setupkit" extract "$setup" -C "$work/extracted"

if "$setupkit" preview --help >/dev/null 2>&1; then
  echo
  echo "== setupkit preview (the install run on a simulated Windows 7 machine)"
  "$setupkit" preview "$setup" --root "$work/machine"
fi
