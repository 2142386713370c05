#!/usr/bin/env bash
# The shipped i686 runtime, run under Wine: the tests of what differs most in a 32-bit build (the
# launcher's engine lookup, the allocator across modules, the codec modules), the example package
# installed and removed in each form, and a file over 4 GiB installed. The whole suite runs on
# the i686 build only where Wine runs 32-bit programs natively: under qemu it would take too long.
# Expects build/native (setupkit) and build/win32 built with SETUPKIT_TESTS=ON; test.sh calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/wine-env.sh

if ! mode=$(wine32_mode); then
  echo "test-i686: this host cannot run 32-bit Windows programs; scripts/deps.sh sets that up" >&2
  exit 1
fi
setupkit=$root/build/native/tools/setupkit
runtime=$root/build/win32/runtime
work=$root/build/win32/i686-check
rm -rf "$work"
mkdir -p "$work"
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$root/build/win32" i686
echo "test-i686: Wine runs the i686 build ($mode)"
drive_c=$WINEPREFIX/drive_c

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
elapsed() { printf '%.1f s' "$(echo "$(date +%s.%N) - $1" | bc)"; }

# Where the host's Wine runs the whole suite on the i686 build, these already ran.
if [ "$(wine_test_preset)" != win32 ]; then
  ctest --test-dir build/win32 --output-on-failure \
    -R '^(launcher_win_tests|mgrmemory_win_tests|kqzip_dll_tests|sevenzip_dll_tests)$' ||
    fail "Windows tests on the i686 build"
fi

# A 32-bit setup writes HKLM\SOFTWARE through the 32-bit view of the registry.
reg32() {
  "$WINELOADER" 'C:\windows\syswow64\reg.exe' "$@" 2>/dev/null </dev/null |
    iconv -f GBK -t UTF-8 | tr -d '\r'
}
run() { "$WINELOADER" "$@" </dev/null; }
# Waits for the programs whose command line matches $1: the split form's copy that the setup
# starts from a private folder in the temporary folder and does not wait for.
relaunched='users\\[^\\]+\\Temp\\setup-[0-9a-f]{16}\\Setup\.exe'
wait_ended() {
  for _ in $(seq 600); do
    pgrep -f "$1" >/dev/null || return 0
    sleep 0.2
  done
  fail "$1 still running after 2 minutes"
}

# ---- the example package, installed and removed in each form -------------------------------------
product_dir="$drive_c/Program Files (x86)/演示程序"
# The example's music and pictures are made, not kept in the repository.
python3 examples/demo/make-tone.py examples/demo/music/tone.wav 4
python3 examples/demo/make-art.py examples/demo/art
for form in appended resource split; do
  started=$(date +%s.%N)
  out=$work/$form
  if [ "$form" = split ]; then target=$out; else target=$out/DemoSetup.exe; fi
  "$setupkit" build examples/demo/manifest.toml --form "$form" -o "$target" --runtime "$runtime" \
    >/dev/null
  setup=$(find "$out" -maxdepth 1 -iname '*.exe' | head -1)
  key=$("$setupkit" list --json "$setup" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["uninstall_key"])')
  entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'"$key"

  rc=0
  # Silent: the example's wizard is walked by scripts/demo.sh.
  (cd "$out" && run "$(basename "$setup")" /S) || rc=$?
  [ "$rc" -eq 0 ] || fail "$form: the setup program ended with $rc"
  wait_ended "$relaunched"
  if ! diff -r examples/demo/product "$product_dir" --exclude='卸载演示程序.*' >/dev/null; then
    fail "$form: the installed files differ from examples/demo/product"
  fi
  reg32 query 'HKLM\SOFTWARE\setupkit\演示程序' /v InstallPath | grep -q 'C:\\Program Files (x86)\\演示程序' ||
    fail "$form: InstallPath not in the registry"
  quiet=$(reg32 query "$entry" /v QuietUninstallString | sed -n 's/.*REG_SZ *//p') || true
  [ -n "$quiet" ] || fail "$form: no Uninstall entry"

  uninstaller=$(echo "$quiet" | sed 's/^"\([^"]*\)".*/\1/')
  rc=0
  # Its clean-up batch file echoes its commands.
  run "$uninstaller" /S >/dev/null || rc=$?
  [ "$rc" -eq 0 ] || fail "$form: the uninstaller ended with $rc"
  # The uninstaller deletes itself through a batch file once it has ended.
  for _ in $(seq 100); do
    [ -e "$product_dir/卸载演示程序.exe" ] || break
    sleep 0.2
  done
  # Then the folder it leaves empty.
  for _ in $(seq 100); do
    [ -e "$product_dir" ] || break
    sleep 0.2
  done
  left=$( (find "$product_dir" -mindepth 1 2>/dev/null || true) | wc -l)
  [ "$left" -eq 0 ] || fail "$form: $left entries left after the uninstall"
  [ ! -e "$product_dir" ] || fail "$form: the empty product folder is left after the uninstall"
  ! reg32 query "$entry" >/dev/null || fail "$form: the Uninstall entry is still there"
  echo "test-i686: example, $form form: installed and removed ($(elapsed "$started"))"
done

# ---- a file over 4 GiB ---------------------------------------------------------------------------
# 32-bit size arithmetic: positions and counts past 2 and 4 GiB. The source is sparse; the package
# stored (a zlib one takes the emulated runtime minutes to inflate) and split into 1 GiB volumes,
# since a payload over 4 GiB needs the split form.
started=$(date +%s.%N)
big=$work/big
mkdir -p "$big/product"
size=$((4 * 1024 * 1024 * 1024 + 3 * 1024 * 1024 + 4097))
# 8-byte samples, each naming its own offset: across the first block's end, 2 GiB and 4 GiB, at
# the first block past 4 GiB and at the end.
samples="0 5242876 2147483644 4294967292 4299161600 $((size - 8))"
python3 - "$big/product/big.bin" "$size" $samples <<'EOF'
import struct, sys
path, size, offsets = sys.argv[1], int(sys.argv[2]), [int(x) for x in sys.argv[3:]]
with open(path, "wb") as f:
    f.truncate(size)
    for offset in offsets:
        f.seek(offset)
        f.write(struct.pack("<Q", offset ^ 0x5A5A5A5A5A5A5A5A)[: size - offset])
EOF
cat >"$big/manifest.toml" <<'EOF'
form = "split"
method = "store"
volume_size = 1073741824
pages = []

[settings]
"产品名称" = "大文件"
"产品版本号" = "1.0"

[page."安装文件夹"]
"默认安装路径" = 'C:\setupkit-big'

[[file]]
source = "product"
folder = '操作系统\默认安装文件夹'
EOF
"$setupkit" build "$big/manifest.toml" -o "$big/setup" --runtime "$runtime" >/dev/null
built=$(elapsed "$started")
rm -f "$big/product/big.bin"
rc=0
(cd "$big/setup" && run Setup.exe) || rc=$?
[ "$rc" -eq 0 ] || fail "big file: the setup program ended with $rc"
wait_ended "$relaunched"
installed=$drive_c/setupkit-big/big.bin
if [ "$(stat -c %s "$installed" 2>/dev/null)" != "$size" ]; then
  fail "big file: installed size $(stat -c %s "$installed" 2>/dev/null || echo none), expected $size"
elif ! python3 - "$installed" "$size" $samples <<'EOF'; then
import struct, sys
path, size, offsets = sys.argv[1], int(sys.argv[2]), [int(x) for x in sys.argv[3:]]
with open(path, "rb") as f:
    for offset in offsets:
        f.seek(offset)
        want = struct.pack("<Q", offset ^ 0x5A5A5A5A5A5A5A5A)[: size - offset]
        if f.read(len(want)) != want:
            sys.exit("big file: wrong bytes at %d" % offset)
    for offset in (8, 3221225472, size - 9):  # between the samples: zeros
        f.seek(offset)
        if f.read(1) != b"\0":
            sys.exit("big file: a non-zero byte at %d" % offset)
EOF
  fail "big file: the installed bytes differ"
fi
rm -rf "$big" "$drive_c/setupkit-big"
echo "test-i686: a $size-byte file installed (package built in $built, all $(elapsed "$started"))"

if [ "$failures" -gt 0 ]; then
  echo "test-i686: $failures check(s) failed" >&2
  exit 1
fi
