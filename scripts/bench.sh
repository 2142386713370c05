#!/usr/bin/env bash
# Measures setupkit against the references side by side in one run and prints one table:
#   stored package extract  vs  cp -r
#   zlib package build/extract  vs  python's zlib (level 9, the same 5 MiB chunks)
#   LZMA package build/extract  vs  7zz (-m0=LZMA -mx5 -mf=off) of the same 5 MiB chunks;
#   the package with and without the branch filter on programs
#   the install run on the simulated machine, on every core and on one
#   peak resident memory of the LZMA extract and install
#   solid package build/extract  vs  7zz a -mx5 (solid, default filters) of the same files, with
#   the peak resident memory of the build at 2 threads and of the extract
#   silent installs (/S) on Wine of the solid and the lzma package  vs  7zz x of the solid archive,
#   with where their time goes and their peak memory
# The corpus: about 3/4 program files (Wine's DLLs) and 1/4 small text files in subfolders
# (headers), as a product's folder holds them.
# Not a test: it prints figures and ratios and asserts nothing.
#   BENCH_SIZE_MB=200 scripts/bench.sh      (corpus size in MB; 20 for a quick run)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${BENCH_SIZE_MB:-200}
source_dir=${BENCH_CORPUS:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
text_dir=${BENCH_TEXTS:-/usr/include}
chunk=5242880

for tool in 7zz python3 /usr/bin/time bc split; do
  command -v "$tool" >/dev/null || { echo "bench: $tool missing (scripts/deps.sh)"; exit 1; }
done
[ -d "$source_dir" ] || { echo "bench: corpus folder $source_dir missing (package wine64)"; exit 1; }
[ -d "$text_dir" ] || { echo "bench: corpus folder $text_dir missing"; exit 1; }

echo "== building setupkit"
(cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native -j2 --target setupkit >/dev/null)
setupkit=$root/build/native/tools/setupkit
[ -x "$setupkit" ] || { echo "bench: $setupkit not built"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Real program files in name order (3/4 of the size) and small text files in their subfolders
# (the rest), so every run takes the same set; see scripts/bench/corpus.py.
echo "== corpus: ${size_mb} MB of $source_dir and $text_dir"
mkdir "$work/corpus" "$work/chunks"
read -r files total program_files program_bytes < <(
  python3 "$root/scripts/bench/corpus.py" "$work/corpus" "$size_mb" "$source_dir" "$text_dir")
# The package cuts each file into 5 MiB blocks; the references get the same blocks, named by
# the file's path with its slashes turned into %.
(cd "$work/corpus" && find . -type f -printf '%P\0' | LC_ALL=C sort -z) >"$work/corpus-list"
while IFS= read -r -d '' f; do
  split -b $chunk -d -a 3 "$work/corpus/$f" "$work/chunks/${f//\//%}."
done <"$work/corpus-list"
chunks=$(find "$work/chunks" -type f | wc -l)
# One file whose path tells where an extracted copy of the corpus begins.
marker=$(head -z -n 1 "$work/corpus-list" | tr -d '\0')
find "$work/corpus" -type f -exec cat {} + >/dev/null  # every reader starts from the page cache
echo "   $files files, $total bytes ($program_files program files, $program_bytes bytes), $chunks chunks of at most 5 MiB"

cat >"$work/pkg.toml" <<'EOF'
[page."安装文件夹"]
"默认安装路径" = 'C:\Bench'

[[file]]
source = "corpus"
folder = '操作系统\默认安装文件夹'
EOF

# Results: one row per measurement, in order.
rows=()
declare -A secs rss size

# timed KEY CMD...: elapsed seconds and peak resident KiB of CMD (and its children).
timed() {
  local key=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2> >(grep -v 'note: no ' >&2)
  read -r secs[$key] rss[$key] <"$work/time"
  rows+=("$key")
}

# same_tree DIR: the extracted files must equal the corpus, or the figure means nothing.
same_tree() {
  local found
  found=$(find "$1" -type f -path "*/$marker" -print -quit)
  [ -n "$found" ] || { echo "bench: $1 lacks $marker"; exit 1; }
  diff -rq "$work/corpus" "${found%/"$marker"}" >/dev/null ||
    { echo "bench: $1 differs from the corpus"; exit 1; }
  rm -rf "$1"
}


# Packages without the Windows runtime: the sizes then compare the product's payload alone.
mkdir -p "$work/no-runtime"
export SETUPKIT_RUNTIME=$work/no-runtime SETUPKIT_ALLOW_MISSING_RUNTIME=1

echo "== cp and stored package"
timed cp cp -r "$work/corpus" "$work/cp-out"
rm -rf "$work/cp-out"
timed build-store "$setupkit" build "$work/pkg.toml" --method store -o "$work/store.exe"
size[build-store]=$(stat -c %s "$work/store.exe")
timed extract-store "$setupkit" extract "$work/store.exe" -C "$work/out"
same_tree "$work/out"
rm -f "$work/store.exe"

echo "== zlib package and python zlib"
timed build-zlib "$setupkit" build "$work/pkg.toml" --method zlib -o "$work/zlib.exe"
size[build-zlib]=$(stat -c %s "$work/zlib.exe")
timed extract-zlib "$setupkit" extract "$work/zlib.exe" -C "$work/out"
same_tree "$work/out"
rm -f "$work/zlib.exe"
read -r _ packed compress inflate < <(python3 "$root/scripts/bench/zlib_ref.py" "$work/corpus" "$work/py-out")
rm -rf "$work/py-out"
rows+=(py-compress py-inflate)
secs[py-compress]=$compress
secs[py-inflate]=$inflate
size[py-compress]=$packed

echo "== LZMA package"
timed build-lzma-2 "$setupkit" build "$work/pkg.toml" --method lzma --threads 2 -o "$work/lzma.exe"
size[build-lzma-2]=$(stat -c %s "$work/lzma.exe")
timed build-lzma-1 "$setupkit" build "$work/pkg.toml" --method lzma --threads 1 -o "$work/lzma1.exe"
size[build-lzma-1]=$(stat -c %s "$work/lzma1.exe")
rm -f "$work/lzma1.exe"
# Programs go through the x86 branch filter by default; the chunk archives of 7zz below have none.
timed build-lzma-nofilter "$setupkit" build "$work/pkg.toml" --method lzma --threads 2 --no-filter -o "$work/lzma-nf.exe"
size[build-lzma-nofilter]=$(stat -c %s "$work/lzma-nf.exe")
rm -f "$work/lzma-nf.exe"
# extract decodes on every core unless told otherwise; the one-thread run shows what that gains.
timed extract-lzma "$setupkit" extract "$work/lzma.exe" -C "$work/out" --threads "$(nproc)"
same_tree "$work/out"
timed extract-lzma-1 "$setupkit" extract "$work/lzma.exe" -C "$work/out" --threads 1
same_tree "$work/out"
# Memory must not grow with the file: the biggest file alone against the whole package.
biggest=$(find "$work/corpus" -type f -printf '%s %f\n' | sort -n | tail -1 | cut -d' ' -f2)
timed extract-lzma-one "$setupkit" extract "$work/lzma.exe" -C "$work/out" --include "*$biggest"
[ -n "$(find "$work/out" -name "$biggest" -print -quit)" ] || { echo "bench: $biggest not extracted"; exit 1; }
rm -rf "$work/out"
# The install run itself (files, times, attributes, log) on the simulated machine.
timed install-lzma "$setupkit" preview "$work/lzma.exe" --root "$work/machine" --threads "$(nproc)"
rm -rf "$work/machine"
timed install-lzma-1 "$setupkit" preview "$work/lzma.exe" --root "$work/machine" --threads 1
rm -rf "$work/machine"

# The wizard on Wine: the same corpus as an LZMA setup program whose only page is the progress
# page, installed through it and silently (/S); needs Wine and the x86_64 runtime.
if [ -x /usr/lib/wine/wine64 ]; then
  echo "== the progress page against a silent install, on Wine"
  (cd "$root" && cmake --preset win64 >/dev/null && cmake --build build/win64 -j2 --target runtime >/dev/null)
  cat >"$work/pkg-wizard.toml" <<'EOF'
pages = ["安装进程"]

[settings]
"产品名称" = "Bench"

[page."安装文件夹"]
"默认安装路径" = 'C:\Bench'

[[file]]
source = "corpus"
folder = '操作系统\默认安装文件夹'
EOF
  "$setupkit" build "$work/pkg-wizard.toml" --method lzma --threads 2 \
    --runtime "$root/build/win64/runtime" -o "$work/wizard.exe" >/dev/null
  "$root/scripts/bench/wizard.sh" "$work/wizard.exe" "$work/corpus" | tee "$work/wizard.out"
  read -r _ silent wizard run_silent run_wizard < <(tail -1 "$work/wizard.out")
  rows+=(wine-silent wine-wizard wine-run-silent wine-run-wizard)
  secs[wine-silent]=$silent
  secs[wine-wizard]=$wizard
  secs[wine-run-silent]=$run_silent
  secs[wine-run-wizard]=$run_wizard
  rm -f "$work/wizard.exe"
else
  echo "== no Wine: the progress page is not measured"
fi

echo "== solid package and 7zz solid archive"
timed build-solid "$setupkit" build "$work/pkg.toml" --method solid --threads 2 -o "$work/solid.exe"
size[build-solid]=$(stat -c %s "$work/solid.exe")
timed extract-solid "$setupkit" extract "$work/solid.exe" -C "$work/out" --threads "$(nproc)"
same_tree "$work/out"
# One file decodes only the groups it lies in.
timed extract-solid-one "$setupkit" extract "$work/solid.exe" -C "$work/out" --include "*$biggest"
rm -rf "$work/out"
timed install-solid "$setupkit" preview "$work/solid.exe" --root "$work/machine" --threads "$(nproc)"
rm -rf "$work/machine" "$work/solid.exe"
timed 7zz-a-solid bash -c 'cd "$1" && 7zz a -t7z -mx5 -mmt=2 "$2" . >/dev/null' _ "$work/corpus" "$work/solid.7z"
size[7zz-a-solid]=$(stat -c %s "$work/solid.7z")
timed 7zz-x-solid 7zz x -y "$work/solid.7z" "-o$work/x-solid/corpus"
same_tree "$work/x-solid/corpus"
rm -rf "$work/x-solid" "$work/solid.7z"

# The install run where it runs: silent installs on Wine of the solid and the per-file LZMA
# package, both with the x86_64 runtime, against 7zz x of the solid archive above.
declare -A profile=()
if [ -x /usr/lib/wine/wine64 ]; then
  echo "== silent installs on Wine, solid and lzma packages"
  (cd "$root" && cmake --preset win64 >/dev/null && cmake --build build/win64 -j2 --target runtime >/dev/null)
  for method in solid lzma; do
    "$setupkit" build "$work/pkg.toml" --method $method --threads 2 \
      --runtime "$root/build/win64/runtime" -o "$work/$method-win.exe" >/dev/null
  done
  "$root/scripts/bench/wine_install.sh" "$work/corpus" solid="$work/solid-win.exe" \
    lzma="$work/lzma-win.exe" | tee "$work/wine.out"
  while read -r _ method took split; do
    rows+=("wine-$method")
    secs[wine-$method]=$took
    rss[wine-$method]=${split##* }
    profile[$method]=${split% *}
  done < <(grep '^wine-install ' "$work/wine.out")
  rm -f "$work/solid-win.exe" "$work/lzma-win.exe"
else
  echo "== no Wine: the installs on Windows are not measured"
fi

echo "== 7zz on the same chunks"
ls "$work/chunks" >"$work/chunk-list"
# 7zz a DIR FLAGS...: one archive per chunk, one process after the other.
sevenzip_pack() {
  local out=$1
  shift
  mkdir -p "$out"
  while read -r c; do
    7zz a -t7z -m0=LZMA -mx5 -mf=off "$@" "$out/$c.7z" "$work/chunks/$c" >/dev/null
  done <"$work/chunk-list"
}
export -f sevenzip_pack
export work
timed 7zz-a-mmt1 bash -c 'sevenzip_pack "$work/7z1" -mmt=1'
size[7zz-a-mmt1]=$(cat "$work/7z1"/*.7z | wc -c)
rm -rf "$work/7z1"
# Two processes at once, one thread each: both cores busy on whole blocks, as our build does.
# (-mmt=2 on one process only moves the match finder to a second thread: no faster here.)
mkdir "$work/7z"
timed 7zz-a-2proc bash -c 'cd "$work/chunks" && xargs -P2 -I{} 7zz a -t7z -m0=LZMA -mx5 -mf=off -mmt=1 "$work/7z/{}.7z" {} <"$work/chunk-list"'
size[7zz-a-2proc]=$(cat "$work/7z"/*.7z | wc -c)
# One process over every archive, then two processes over half of them each.
timed 7zz-x-1proc 7zz x -y -an "-ai!$work/7z/*.7z" "-o$work/x1"
rm -rf "$work/x1"
find "$work/7z" -name '*.7z' | sort >"$work/archives"
split -n l/2 "$work/archives" "$work/half."
timed 7zz-x-2proc bash -c '7zz x -y -an "-ai@$work/half.aa" "-o$work/x2" >/dev/null &
  7zz x -y -an "-ai@$work/half.ab" "-o$work/x2" >/dev/null; wait $!'
[ "$(find "$work/x2" -type f | wc -l)" -eq "$chunks" ] || { echo "bench: 7zz x lost chunks"; exit 1; }
rm -rf "$work/x2" "$work/7z"

# ---- the table
mb() { printf '%.1f' "$(echo "scale=3; $1 / 1000000" | bc)"; }
rate() { printf '%.1f' "$(echo "scale=3; $total / 1000000 / $1" | bc)"; }
ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
percent() { printf '%+.2f%%' "$(echo "scale=4; ($1 - $2) * 100 / $2" | bc)"; }

declare -A label=(
  [cp]="cp -r"
  [build-store]="setupkit build --method store"
  [extract-store]="setupkit extract, stored"
  [build-zlib]="setupkit build --method zlib (2 threads)"
  [extract-zlib]="setupkit extract, zlib"
  [py-compress]="python zlib level 9 compress (1 thread)"
  [py-inflate]="python zlib inflate + write"
  [build-lzma-2]="setupkit build --method lzma --threads 2"
  [build-lzma-1]="setupkit build --method lzma --threads 1"
  [build-lzma-nofilter]="  the same, 2 threads, --no-filter"
  [extract-lzma]="setupkit extract, lzma ($(nproc) threads)"
  [extract-lzma-1]="setupkit extract, lzma, --threads 1"
  [extract-lzma-one]="  the same, biggest file only"
  [install-lzma]="install run on the sandbox, lzma ($(nproc) threads)"
  [install-lzma-1]="install run on the sandbox, lzma, 1 thread"
  [wine-silent]="setup /S on Wine, lzma, best of 2"
  [wine-wizard]="setup with the progress page on Wine, best of 2"
  [wine-run-silent]="  its install run alone, /S"
  [wine-run-wizard]="  its install run alone, progress page"
  [7zz-a-mmt1]="7zz a per chunk, -mmt=1"
  [7zz-a-2proc]="7zz a per chunk, 2 processes -mmt=1"
  [7zz-x-1proc]="7zz x of the chunk archives, 1 process"
  [7zz-x-2proc]="7zz x of the chunk archives, 2 processes"
  [build-solid]="setupkit build --method solid --threads 2"
  [extract-solid]="setupkit extract, solid ($(nproc) threads)"
  [extract-solid-one]="  the same, biggest file only"
  [install-solid]="install run on the sandbox, solid ($(nproc) threads)"
  [7zz-a-solid]="7zz a -mx5 -mmt=2, one solid archive"
  [7zz-x-solid]="7zz x of the solid archive"
  [wine-solid]="setup /S on Wine, solid, best of 2"
  [wine-lzma]="setup /S on Wine, lzma, best of 2"
)

echo
echo "corpus: $files files, $(mb "$total") MB: $program_files program files of $source_dir ($(mb "$program_bytes") MB), the rest small files of $text_dir; $chunks chunks; $(nproc) cores"
printf '%-44s %8s %8s %10s %9s\n' measurement seconds MB/s "size MB" "peak MiB"
for key in "${rows[@]}"; do
  s=${secs[$key]}
  case $key in extract-lzma-one | extract-solid-one) r="" ;; *) r=$(rate "$s") ;; esac
  printf '%-44s %8s %8s %10s %9s\n' "${label[$key]}" "$s" "$r" \
    "$([ -n "${size[$key]:-}" ] && mb "${size[$key]}")" \
    "$([ -n "${rss[$key]:-}" ] && echo $((rss[$key] / 1024)))"
done

best7x=${secs[7zz-x-1proc]}
[ "$(echo "${secs[7zz-x-2proc]} < $best7x" | bc)" = 1 ] && best7x=${secs[7zz-x-2proc]}
echo
echo "ratios (time: reference / ours, above 1 = we are faster; size: ours vs reference)"
printf '  %-58s %s\n' \
  "stored extract vs cp -r (aim: at least 0.91)" "$(ratio "${secs[cp]}" "${secs[extract-store]}")" \
  "zlib extract vs python inflate + write (aim: at least 1)" "$(ratio "${secs[py-inflate]}" "${secs[extract-zlib]}")" \
  "zlib package size vs python level 9 chunks" "$(percent "${size[build-zlib]}" "${size[py-compress]}")" \
  "lzma package, no filter, size vs 7zz -mx5 chunks (aim: at most 0)" "$(percent "${size[build-lzma-nofilter]}" "${size[7zz-a-mmt1]}")" \
  "lzma package size, branch filter on programs vs none" "$(percent "${size[build-lzma-2]}" "${size[build-lzma-nofilter]}")" \
  "lzma build, 2 threads vs 7zz, 2 processes (aim: above 1)" "$(ratio "${secs[7zz-a-2proc]}" "${secs[build-lzma-2]}")" \
  "lzma build, 1 thread vs 7zz -mmt=1" "$(ratio "${secs[7zz-a-mmt1]}" "${secs[build-lzma-1]}")" \
  "install run, $(nproc) threads vs 1 thread" "$(ratio "${secs[install-lzma-1]}" "${secs[install-lzma]}")" \
  "install run vs setupkit extract, both $(nproc) threads" "$(ratio "${secs[extract-lzma]}" "${secs[install-lzma]}")" \
  "lzma extract vs 7zz x, 1 process (aim: at least 1)" "$(ratio "${secs[7zz-x-1proc]}" "${secs[extract-lzma]}")" \
  "lzma extract vs best 7zz x on 2 cores (aim: above 1)" "$(ratio "$best7x" "${secs[extract-lzma]}")" \
  "lzma extract, 1 thread vs 7zz x, 1 process" "$(ratio "${secs[7zz-x-1proc]}" "${secs[extract-lzma-1]}")" \
  "solid package size vs 7zz a -mx5 solid (aim: at most +5%)" "$(percent "${size[build-solid]}" "${size[7zz-a-solid]}")" \
  "solid package size vs lzma package" "$(percent "${size[build-solid]}" "${size[build-lzma-2]}")" \
  "solid build, 2 threads vs 7zz a -mx5 -mmt=2 (aim: at least 1)" "$(ratio "${secs[7zz-a-solid]}" "${secs[build-solid]}")" \
  "solid extract vs 7zz x of the solid archive" "$(ratio "${secs[7zz-x-solid]}" "${secs[extract-solid]}")" \
  "install run, solid vs lzma, both $(nproc) threads" "$(ratio "${secs[install-lzma]}" "${secs[install-solid]}")"
[ -n "${secs[wine-solid]:-}" ] && printf '  %-58s %s\n' \
  "setup /S on Wine, solid vs 7zz x of the solid archive (aim: at least 1.5)" "$(ratio "${secs[7zz-x-solid]}" "${secs[wine-solid]}")" \
  "setup /S on Wine, lzma vs 7zz x of the solid archive (aim: at least 1.5)" "$(ratio "${secs[7zz-x-solid]}" "${secs[wine-lzma]}")"
[ -n "${secs[wine-wizard]:-}" ] && printf '  %-58s %s\n' \
  "setup on Wine, progress page vs silent" "$(percent "${secs[wine-wizard]}" "${secs[wine-silent]}")" \
  "install run on Wine, progress page vs silent (aim: under +5%)" "$(percent "${secs[wine-run-wizard]}" "${secs[wine-run-silent]}")"
echo "memory (peak resident): solid build at 2 threads $((rss[build-solid] / 1024)) MiB, solid extract $((rss[extract-solid] / 1024)) MiB, one file $((rss[extract-solid-one] / 1024)) MiB"
if [ -n "${secs[wine-solid]:-}" ]; then
  echo
  echo "where the setup /S on Wine spends its time (seconds, the faster run)"
  printf '  %-8s %8s %10s %10s %10s %10s %10s %8s\n' package total "to log" "1st file" programs \
    "small" "to result" "to exit"
  for method in solid lzma; do
    # shellcheck disable=SC2086 # the profile's six figures, one argument each
    printf '  %-8s %8s %10s %10s %10s %10s %10s %8s\n' $method "${secs[wine-$method]}" \
      ${profile[$method]}
  done
  echo "  (to log: process start to its first line; 1st file: to the first file written; programs:"
  echo "  to the last program file; small: to the last small file; to result: to the log's last line)"
  echo "memory (peak VmHWM on Wine): setup /S solid $((rss[wine-solid] / 1024)) MiB, lzma $((rss[wine-lzma] / 1024)) MiB"
fi
echo "(one run each, wall-clock from /usr/bin/time at 10 ms; package sizes include the support block)"
