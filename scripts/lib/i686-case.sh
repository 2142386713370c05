#!/usr/bin/env bash
# One check of the shipped i686 runtime on the Wine machine of the test run; ctest runs each as a
# named case of the win32 build (i686_install_appended, i686_install_resource, i686_install_split,
# i686_big_file), so one can be run alone and a failure has a name.
#   scripts/lib/i686-case.sh install appended|resource|split
#   scripts/lib/i686-case.sh big-file
# Expects the environment of wine_env_start BUILD_DIR i686, and SETUPKIT_TOOL (the native setupkit),
# SETUPKIT_RUNTIME (the i686 runtime folder) and SETUPKIT_WORK (a folder of its own) from ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/wine-env.sh"
source "$root/scripts/lib/product.sh"
product_view i686
: "${SETUPKIT_TOOL:?}" "${SETUPKIT_RUNTIME:?}" "${SETUPKIT_WORK:?}" "${WINEPREFIX:?}"
drive_c=$WINEPREFIX/drive_c
work=$SETUPKIT_WORK
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
elapsed() { printf '%.1f s' "$(echo "$(date +%s.%N) - $1" | bc)"; }
run() { "$WINELOADER" "$@" </dev/null; }
# The split form's setup starts a copy of itself from a private folder and does not wait for it.
relaunched='Setup\.exe'

# The example package, installed silently and removed again (its wizard is walked by demo.sh).
install_case() {
  local form=$1 started out target setup key entry rc product_dir quiet uninstaller left
  started=$(date +%s.%N)
  out=$work/$form
  if [ "$form" = split ]; then target=$out; else target=$out/DemoSetup.exe; fi
  # The example's music and pictures are made, not kept in the repository.
  mkdir -p "$root/examples/demo/music"
  python3 "$root/examples/demo/make-tone.py" "$root/examples/demo/music/tone.wav" 4
  python3 "$root/examples/demo/make-art.py" "$root/examples/demo/art"
  "$SETUPKIT_TOOL" build "$root/examples/demo/manifest.toml" --form "$form" -o "$target" \
    --runtime "$SETUPKIT_RUNTIME" >/dev/null
  setup=$(find "$out" -maxdepth 1 -iname '*.exe' | head -1)
  key=$(uninstall_key "$setup")
  entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'"$key"
  # Where a 32-bit program on 64-bit Windows finds the programs folder: Program Files (x86).
  product_dir=$(unix_path "$(win_folder ProgramFiles)\\演示程序")

  rc=0
  (cd "$out" && run "$(basename "$setup")" /S) || rc=$?
  exit_code_is 0 "$rc" || fail "$form: the setup program ended with $rc"
  wait_programs_ended "$relaunched" || fail "$form: the setup's copy still runs after 2 minutes"
  if ! diff -r "$root/examples/demo/product" "$product_dir" --exclude='卸载演示程序.*' >/dev/null; then
    fail "$form: the installed files in $product_dir differ from examples/demo/product"
  fi
  winreg query 'HKLM\SOFTWARE\setupkit\演示程序' /v InstallPath |
    grep -qF "$(win_folder ProgramFiles)\\演示程序" || fail "$form: InstallPath not in the registry"
  quiet=$(winreg query "$entry" /v QuietUninstallString | sed -n 's/.*REG_SZ *//p') || true
  [ -n "$quiet" ] || fail "$form: no Uninstall entry in the 32-bit view"

  uninstaller=$(echo "$quiet" | sed 's/^"\([^"]*\)".*/\1/')
  rc=0
  # Its clean-up batch file echoes its commands.
  run "$uninstaller" /S >/dev/null || rc=$?
  exit_code_is 0 "$rc" || fail "$form: the uninstaller ended with $rc"
  # The uninstaller deletes itself through a batch file once it has ended, then its empty folder.
  wait_gone "$product_dir/卸载演示程序.exe" || true
  wait_gone "$product_dir" || true
  left=$( (find "$product_dir" -mindepth 1 2>/dev/null || true) | wc -l)
  [ "$left" -eq 0 ] || fail "$form: $left entries left after the uninstall"
  [ ! -e "$product_dir" ] || fail "$form: the empty product folder is left after the uninstall"
  ! winreg query "$entry" >/dev/null || fail "$form: the Uninstall entry is still there"
  echo "i686: example, $form form: installed and removed ($(elapsed "$started"))"
}

# A file over 4 GiB: 32-bit size arithmetic, positions and counts past 2 and 4 GiB. The source is
# sparse; the package stored (a zlib one takes the emulated runtime minutes to inflate) and split
# into 1 GiB volumes, since a payload over 4 GiB needs the split form.
big_file_case() {
  local started big size samples built rc installed
  started=$(date +%s.%N)
  big=$work/big
  mkdir -p "$big/product"
  size=$((4 * 1024 * 1024 * 1024 + 3 * 1024 * 1024 + 4097))
  # 8-byte samples, each naming its own offset: across the first block's end, 2 GiB and 4 GiB,
  # at the first block past 4 GiB and at the end.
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
  "$SETUPKIT_TOOL" build "$big/manifest.toml" -o "$big/setup" --runtime "$SETUPKIT_RUNTIME" >/dev/null
  built=$(elapsed "$started")
  rm -f "$big/product/big.bin"
  rc=0
  (cd "$big/setup" && run Setup.exe) || rc=$?
  exit_code_is 0 "$rc" || fail "big file: the setup program ended with $rc"
  wait_programs_ended "$relaunched" 300 || fail "big file: the setup's copy still runs after 5 minutes"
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
  rm -rf "$drive_c/setupkit-big"
  echo "i686: a $size-byte file installed (package built in $built, all $(elapsed "$started"))"
}

case ${1:-} in
  install) install_case "${2:?form}" ;;
  big-file) big_file_case ;;
  *) echo "usage: $0 install appended|resource|split | big-file" >&2; exit 2 ;;
esac
if [ "$failures" -gt 0 ]; then
  echo "i686: $failures check(s) failed" >&2
  exit 1
fi
