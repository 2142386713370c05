#!/usr/bin/env bash
# One 5 MiB block through our codec and through 7zz (-m0=LZMA -mx5, one thread, no filter),
# side by side: archive sizes, pack and unpack speed. Not a test: it prints, it asserts nothing.
#   scripts/bench/sevenzip.sh [BUILD_DIR]     (default build/native, needs sevenzip_bench)
set -eu  # no pipefail: the samples are cut from pipes with head
build=${1:-build/native}
bench=$build/libs/sevenzip/sevenzip_bench
[ -x "$bench" ] || { echo "build $bench first (cmake --build --preset native)"; exit 1; }
command -v 7zz >/dev/null || { echo "7zz missing (package 7zip)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
block=5242880
tar cf - /usr/include 2>/dev/null | head -c $block >"$work/text.bin"
biggest=$(ls -S /usr/lib/*/*.so* 2>/dev/null | head -1)
head -c $((block * 3)) "$biggest" | tail -c $block >"$work/program.bin"
head -c $block /dev/urandom >"$work/random.bin"

now() { date +%s.%N; }
mbps() { echo "scale=2; $block / 1000000 / ($2 - $1)" | bc; }

printf '%-12s %12s %12s %8s %10s %10s %10s %10s\n' sample ours 7zz size% our-pack 7zz-pack our-unpack 7zz-unpack
for f in text program random; do
  read -r _ ours ourPack ourUnpack < <("$bench" "$work/$f.bin" 3)
  rm -f "$work/ref.7z"
  t0=$(now)
  7zz a -t7z -m0=LZMA -mx5 -mf=off -mmt=1 "$work/ref.7z" "$work/$f.bin" >/dev/null
  t1=$(now)
  7zz e -so "$work/ref.7z" >/dev/null
  t2=$(now)
  ref=$(stat -c %s "$work/ref.7z")
  printf '%-12s %12d %12d %+7.2f%% %10s %10s %10s %10s\n' "$f" "$ours" "$ref" \
    "$(echo "scale=4; ($ours - $ref) * 100 / $ref" | bc)" "$ourPack" "$(mbps "$t0" "$t1")" \
    "$ourUnpack" "$(mbps "$t1" "$t2")"
done
echo "(MB/s; ours in-process best of 3, 7zz one run including process start)"
