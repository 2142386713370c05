#!/usr/bin/env bash
# Runs a Windows program under Wine; ctest uses it as the cross-compiling emulator.
# Expects the environment of scripts/lib/wine-env.sh (test.sh sets it up).
set -euo pipefail
: "${WINELOADER:=/usr/lib/wine/wine64}"
: "${WINEDEBUG:=-all}"
export WINEDEBUG
exec "$WINELOADER" "$@"
