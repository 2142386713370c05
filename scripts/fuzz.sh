#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target, one after the other, and fails on any
# finding (crash, sanitizer report, leak, time-out, memory limit); the input that caused it is left
# in build/fuzz/findings/TARGET/ and belongs in tests/fuzz/regressions/TARGET/ once fixed.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]   SECONDS each (default 15), from the seeds the build
#                                           made plus the corpus earlier runs kept
#   scripts/fuzz.sh --repeatable [TARGET...]
#                                           a fixed number of inputs from a fixed random seed and
#                                           the seeds alone, without address randomisation: the
#                                           same tree explores the same inputs on every run, so
#                                           what CI finds, the developer's test run found first
#                                           (targets that decode on several threads vary a little)
set -euo pipefail
cd "$(dirname "$0")/.."
repeatable=0 seconds=0
if [ "${1:-}" = --repeatable ]; then
  repeatable=1
  shift
else
  seconds=${1:-15}
  shift || true
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(package setup_data pieces sevenzip uninstall_log language_pack pe_resources manifest)

# Inputs per target in a repeatable run: about ten seconds each on a loaded two-core machine.
declare -A repeatable_runs=(
  [package]=300000 [setup_data]=100000 [pieces]=30000 [sevenzip]=15000
  [uninstall_log]=250000 [language_pack]=250000 [pe_resources]=5000 [manifest]=50000
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
failed=()
printf '%-15s %10s %8s %s\n' target execs corpus result
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t findings=$build/findings/$t log=$build/logs/$t.log
  budget=(-max_total_time="$seconds") launch=()
  if [ $repeatable = 1 ]; then
    # Addresses fed to the comparison tables vary with address-space randomisation; without it,
    # the same seed makes the same run.
    setarch "$(uname -m)" -R true 2>/dev/null && launch=(setarch "$(uname -m)" -R)
    corpus=$build/repeatable-corpus/$t
    rm -rf "$corpus"
    budget=(-runs="${repeatable_runs[$t]}" -seed=1 -reload=0)
  fi
  mkdir -p "$corpus" "$findings" "$build/logs"
  # A hostile input may cost what its bytes justify, no more: inputs are a few kilobytes, so a
  # second of work or half a gigabyte is a finding.
  result=ok
  if ! "${launch[@]}" "$build/tests/fuzz/fuzz_$t" "$corpus" "$build/fuzz-seeds/$t" \
      "${budget[@]}" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
    result="FINDING (see $log)"
    failed+=("$t")
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-15s %10s %8s %s\n' "$t" "${execs:-?}" "$(ls "$corpus" | wc -l)" "$result"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  for t in "${failed[@]}"; do grep -m3 -E 'ERROR|SUMMARY|==[0-9]+==' "$build/logs/$t.log" >&2 || true; done
  exit 1
fi
