#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target for SECONDS (default 15), one after the
# other, from the seeds the build made plus the corpus earlier runs kept in build/fuzz/corpus.
# Fails on any finding (crash, sanitizer report, leak, time-out, memory limit); the input that
# caused it is left in build/fuzz/findings/TARGET/ and belongs in tests/fuzz/regressions/TARGET/
# once fixed.   scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(package setup_data pieces sevenzip uninstall_log language_pack pe_resources manifest)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
failed=()
printf '%-15s %10s %8s %s\n' target execs corpus result
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t findings=$build/findings/$t log=$build/logs/$t.log
  mkdir -p "$corpus" "$findings" "$build/logs"
  # A hostile input may cost what its bytes justify, no more: inputs are a few kilobytes, so a
  # second of work or half a gigabyte is a finding.
  result=ok
  if ! "$build/tests/fuzz/fuzz_$t" "$corpus" "$build/fuzz-seeds/$t" \
      -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=512 \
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
