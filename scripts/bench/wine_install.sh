#!/usr/bin/env bash
# Silent installs (/S) of setup programs on Wine, each twice, alternately, every install checked
# against the corpus, with where the time goes (from the install log) and the peak memory. Not a
# test: it prints, it asserts nothing.
#   scripts/bench/wine_install.sh CORPUS_DIR NAME=SETUP_EXE...
# Each SETUP_EXE carries an x86_64 runtime and installs the corpus to C:\Bench. Last lines, one per
# setup, from its faster run (seconds, KiB; see wine_run.py):
#   wine-install NAME TOTAL START FIRST PROGRAMS TEXTS TAIL END PEAK_KIB
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=$(realpath "$1")
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-bench-wine.XXXXXX")
source "$root/scripts/lib/wine-env.sh"
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$work/wine" >/dev/null
installed=$WINEPREFIX/drive_c/Bench

names=()
for pair in "$@"; do
  names+=("${pair%%=*}")
  cp "${pair#*=}" "$work/${pair%%=*}-Setup.exe"
done

declare -A best=()
for round in 1 2; do
  for name in "${names[@]}"; do
    rm -rf "$installed" "$WINEPREFIX/drive_c/bench.log"
    read -r rc total start first programs texts tail end peak < <(
      python3 "$root/scripts/bench/wine_run.py" "$WINEPREFIX/drive_c/bench.log" "$WINELOADER" \
        "$work/$name-Setup.exe" /S '/LOG=C:\bench.log')
    [ "$rc" -eq 0 ] || { echo "bench: the $name install ended with $rc"; exit 1; }
    # The uninstaller may lie beside the product's files: each top folder of the corpus is compared.
    for part in "$corpus"/*/; do
      diff -rq "$part" "$installed/$(basename "$part")" >/dev/null ||
        { echo "bench: the $name install differs from the corpus"; exit 1; }
    done
    printf '  round %d, %-6s %6.2f s: start %.2f, first file %.2f, programs %.2f, small files %.2f, to the result %.2f, exit %.2f; peak %d MiB\n' \
      "$round" "$name" "$total" "$start" "$first" "$programs" "$texts" "$tail" "$end" $((peak / 1024))
    row="$total $start $first $programs $texts $tail $end $peak"
    if [ -z "${best[$name]:-}" ] || [ "$(echo "$total < ${best[$name]%% *}" | bc)" = 1 ]; then
      best[$name]=$row
    fi
  done
done
rm -rf "$installed"
for name in "${names[@]}"; do
  echo "wine-install $name ${best[$name]}"
done
