#!/usr/bin/env bash
# One setup program installed on Wine twice each way, alternately: silently (/S) and through the
# wizard (a package whose only page is the progress page, so it installs as soon as it is shown
# and ends after the run). Each install is checked against the corpus. Not a test: it prints,
# it asserts nothing.
#   scripts/bench/wizard.sh SETUP_EXE CORPUS_DIR [INSTALL_DIR]
# SETUP_EXE carries an x86_64 runtime and installs to C:\<INSTALL_DIR> (default Bench).
# Last line: "wizard-vs-silent SILENT_SECONDS WIZARD_SECONDS" (the better of two runs each).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$(realpath "$1")
corpus=$(realpath "$2")
folder=${3:-Bench}

work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-bench-wizard.XXXXXX")
source "$root/scripts/wine-env.sh"
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$work/wine" >/dev/null
cp "$setup" "$work/Setup.exe"
installed=$WINEPREFIX/drive_c/$folder

declare -A best=()
for round in 1 2; do
  for mode in silent wizard; do
    rm -rf "$installed"
    args=()
    [ "$mode" = silent ] && args=(/S)
    start=$(date +%s.%N)
    rc=0
    (cd "$work" && "$WINELOADER" Setup.exe "${args[@]}" >/dev/null 2>&1) || rc=$?
    took=$(echo "$(date +%s.%N) - $start" | bc)
    [ "$rc" -eq 0 ] || { echo "bench: the $mode install ended with $rc"; exit 1; }
    diff -rq "$corpus" "$installed" >/dev/null || { echo "bench: the $mode install differs from the corpus"; exit 1; }
    printf '  round %d, %-6s %6.2f s\n' "$round" "$mode" "$took"
    if [ -z "${best[$mode]:-}" ] || [ "$(echo "$took < ${best[$mode]}" | bc)" = 1 ]; then
      best[$mode]=$took
    fi
  done
done
rm -rf "$installed"
printf 'wizard-vs-silent %.2f %.2f\n' "${best[silent]}" "${best[wizard]}"
