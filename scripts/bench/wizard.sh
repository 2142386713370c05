#!/usr/bin/env bash
# One setup program installed on Wine twice each way, alternately: silently (/S) and through the
# wizard (a package whose only page is the progress page, so it installs as soon as it is shown
# and ends after the run). Each install is checked against the corpus. Not a test: it prints,
# it asserts nothing.
#   scripts/bench/wizard.sh SETUP_EXE CORPUS_DIR [INSTALL_DIR]
# SETUP_EXE carries an x86_64 runtime and installs to C:\<INSTALL_DIR> (default Bench).
# Last line: "wizard-vs-silent SILENT WIZARD RUN_SILENT RUN_WIZARD", seconds, the better of two
# runs each: the whole program, then the install run alone (first to last file written, from the
# install log), which leaves out starting and ending the program and its windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$(realpath "$1")
corpus=$(realpath "$2")
folder=${3:-Bench}

work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-bench-wizard.XXXXXX")
source "$root/scripts/lib/wine-env.sh"
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$work/wine" >/dev/null
cp "$setup" "$work/Setup.exe"
installed=$WINEPREFIX/drive_c/$folder

declare -A best=()
for round in 1 2; do
  for mode in silent wizard; do
    rm -rf "$installed" "$WINEPREFIX/drive_c/bench.log"
    args=()
    [ "$mode" = silent ] && args=(/S)
    start=$(date +%s.%N)
    rc=0
    (cd "$work" && "$WINELOADER" Setup.exe "${args[@]}" '/LOG=C:\bench.log' >/dev/null 2>&1) || rc=$?
    took=$(echo "$(date +%s.%N) - $start" | bc)
    run=$(python3 -c '
import sys, datetime
times = [datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")
         for line in open(sys.argv[1], encoding="utf-8", errors="replace") if "  file written: " in line]
print("%.3f" % (times[-1] - times[0]).total_seconds())' "$WINEPREFIX/drive_c/bench.log")
    [ "$rc" -eq 0 ] || { echo "bench: the $mode install ended with $rc"; exit 1; }
    diff -rq "$corpus" "$installed" >/dev/null || { echo "bench: the $mode install differs from the corpus"; exit 1; }
    printf '  round %d, %-6s %6.2f s, of which the install run %6.2f s\n' "$round" "$mode" "$took" "$run"
    if [ -z "${best[$mode]:-}" ] || [ "$(echo "$took < ${best[$mode]}" | bc)" = 1 ]; then
      best[$mode]=$took
    fi
    if [ -z "${best[run-$mode]:-}" ] || [ "$(echo "$run < ${best[run-$mode]}" | bc)" = 1 ]; then
      best[run-$mode]=$run
    fi
  done
done
rm -rf "$installed"
printf 'wizard-vs-silent %.2f %.2f %.2f %.2f\n' "${best[silent]}" "${best[wizard]}" \
  "${best[run-silent]}" "${best[run-wizard]}"
