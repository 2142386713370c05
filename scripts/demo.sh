#!/usr/bin/env bash
# The main job: build setupkit and the Windows runtime, make the example product's setup program,
# show what it holds, install it on Windows (Wine, in a fresh machine of its own) and show what the
# installation did.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/steps.sh
source scripts/lib/wine-env.sh
steps_init demo
bash scripts/deps.sh
wine_select_mode || {
  echo "demo: SETUPKIT_WINE_MODE=$WINE_MODE cannot be taken here: $WINE_MODE_REASON" >&2
  exit 1
}
mode=$WINE_MODE
echo "demo: Wine mode $mode: $WINE_MODE_REASON"

step "building setupkit (Linux) and the Windows runtime (i686)"
quietly cmake --preset native
quietly cmake --build --preset native -j "$(nproc)"
quietly cmake --preset win32 -DSETUPKIT_TESTS=OFF
quietly cmake --build --preset win32 -j "$(nproc)"
setupkit=$root/build/native/tools/setupkit
runtime=$root/build/win32/runtime
driver=$root/build/win32/tests/win/driver/windriver.exe
ls -l "$runtime" | sed 1d | awk '{printf "  %-14s %9d bytes\n", $9, $5}'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
setup=$work/DemoSetup.exe

step "the background music and the page pictures: made by examples/demo/make-tone.py and make-art.py"
mkdir -p examples/demo/music
python3 examples/demo/make-tone.py examples/demo/music/tone.wav 4
python3 examples/demo/make-art.py examples/demo/art
ls -l examples/demo/music/tone.wav examples/demo/art/*.bmp |
  awk '{n = split($9, p, "/"); printf "  %s: %d bytes\n", p[n], $5}'

step "setupkit build examples/demo/manifest.toml"
"$setupkit" build examples/demo/manifest.toml -o "$setup" --runtime "$runtime"
ls -l "$setup" | awk '{printf "  %s: %d bytes\n", "DemoSetup.exe", $5}'

step "setupkit list"
"$setupkit" list "$setup"

step "setupkit test"
"$setupkit" test "$setup"

step "setupkit extract"
"$setupkit" extract "$setup" -C "$work/extracted"

if "$setupkit" preview --help >/dev/null 2>&1; then
  step "setupkit preview (the install run on a simulated Windows 7 machine)"
  "$setupkit" preview "$setup" --root "$work/machine"
fi

# ---- installing on Windows ------------------------------------------------------------------------
arch=i686
if [ "$mode" = none ]; then
  # Without 32-bit Wine, the same sources built for x86_64 stand in for the runtime.
  arch=x86_64
  step "building the x86_64 runtime (mode none: this host's Wine does not run the i686 one)"
  # A folder of its own, so the test build in build/win64 keeps its tests.
  quietly cmake --preset win64 -B build/demo-win64 -DSETUPKIT_TESTS=OFF
  quietly cmake --build build/demo-win64 -j "$(nproc)" --target runtime windriver
  driver=$root/build/demo-win64/tests/win/driver/windriver.exe
  mkdir -p "$work/wine"
  quietly "$setupkit" build examples/demo/manifest.toml -o "$work/wine/DemoSetup.exe" \
    --runtime "$root/build/demo-win64/runtime"
  setup=$work/wine/DemoSetup.exe
fi

step "installing on Windows: DemoSetup.exe ($arch) started on a fresh Simplified Chinese Windows (Wine, mode $mode)"
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$root/build/demo" "$arch"
source scripts/lib/product.sh
product_view "$arch"
SETUPKIT_TOOL=$setupkit
drive_c=$WINEPREFIX/drive_c
shots=$root/build/demo/wizard
rm -rf "$shots" && mkdir -p "$shots"
started=$(date +%s.%N)
# Wine's media-control trace tells when the music started and stopped (nothing is heard: the
# sound device is ALSA's null one).
(cd "$(dirname "$setup")" && exec env WINEDEBUG=-all,+mci,+timestamp "$WINELOADER" \
  "$(basename "$setup")" 2>"$work/mci.log") &
setup_pid=$!

# The wizard is walked the way a person would, through the test driver: a choice on each page
# that offers one, and a picture of every page.
title='“演示程序”安装向导'
drive() { "$WINELOADER" "$driver" --timeout 120000 "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# Waits until the page whose heading is the control $1 is in front.
page() {
  local listing
  for _ in $(seq 600); do
    listing=$(drive list "$title") || true
    grep -q "^$1	.*	visible	" <<<"$listing" && return 0
    kill -0 "$setup_pid" 2>/dev/null || break
    sleep 0.3
  done
  echo "demo: the wizard never showed the page of $1; the driver's last listing of it:" >&2
  tail -n 15 <<<"$listing" | sed 's/^/  | /' >&2
  kill -0 "$setup_pid" 2>/dev/null || echo "demo: the setup program has ended" >&2
  exit 1
}
# A picture of the wizard as it is now, and what it shows.
shot() {
  drive shot "$title" "Z:${shots//\//\\}\\$1.png" >/dev/null
  echo "  $(printf '%-11s' "$1") $2"
}
next() { drive click "$title" "$1" >/dev/null; }

step "the wizard, page by page (pictures in build/demo/wizard/)"
page TfrmFirst.Label6
shot welcome "the welcome, with the company line and the web link"
next '下一步(&N)->'
page TfrmProtect.Label7
shot licence "the licence, from product/docs/licence.txt: 我同意(&T)"
next '我同意(&T)'
page TfrmSoftDescription.Label8
shot readme "the read-me, from product/readme.txt"
next '下一步(&N)->'
page TfrmStartFolder.Label10
start_folder='演示程序 1.0'
drive type "$title" TfrmStartFolder.Edit1 "$start_folder" >/dev/null
shot startmenu "the start-menu folder, renamed: $start_folder"
next '下一步(&N)->'
page TfrmComponent.Label18
# The third row (the second add-on) unticked from the keyboard.
drive keys "$title" TfrmComponent.lv_Component Home Down Down Space >/dev/null
shot components "the add-ons: 示例文件 chosen, 帮助文档 left out"
next '下一步(&N)->'
page TfrmSelectInsFolder.Label10
install_dir='C:\演示安装\演示程序'
drive type "$title" TfrmSelectInsFolder.Edit1 "$install_dir" >/dev/null
shot folder "the folder, typed: $install_dir"
next '下一步(&N)->'
page TfrmAddition.Label10
drive press "$title" TfrmAddition.CheckBox2 >/dev/null
shot tasks "the shortcuts: desktop kept, quick launch cleared"
next '下一步(&N)->'
page TfrmReady.Label10
shot ready "the summary of these choices"
next '安装(&I)'
page TfrmFinishIns.Label3
drive press "$title" TfrmFinishIns.CheckBox3 >/dev/null
shot finish "the finish page, the read-me option cleared"
next '完成(&F)'
rc=0
wait "$setup_pid" || rc=$?
echo "  exit code $rc, $(printf '%.1f' "$(echo "$(date +%s.%N) - $started" | bc)") s"
exit_code_is 0 "$rc" || { echo "demo: the setup program ended with $rc" >&2; exit 1; }

step "the background music"
played=$(grep -a 'mciSendCommandW (0000000[1-9], MCI_PLAY' "$work/mci.log" | head -1 | cut -d: -f1)
closed=$(grep -a 'mciSendCommandW (0000000[1-9], MCI_CLOSE' "$work/mci.log" | tail -1 | cut -d: -f1)
if [ -n "$played" ] && [ -n "$closed" ]; then
  echo "  tone.wav played through Media.dll for $(printf '%.1f' "$(echo "$closed - $played" | bc)") s" \
    "of its 4 s, and its device was closed before the setup ended"
else
  echo "  no music was played"
fi

# A 32-bit setup on 64-bit Windows sees the 32-bit view of the registry (product.sh's winreg).
product_dir=$(unix_path "$install_dir")
key=$(uninstall_key "$setup")

step "what the installation did"
echo "-- files in $install_dir"
( cd "$product_dir" && find . -type f -printf '  %8s bytes  %TY-%Tm-%Td %TH:%TM  %P\n' | sort -k5 )
echo
echo "-- registry values"
winreg query 'HKLM\SOFTWARE\setupkit\演示程序' | sed 's/^/  /'
echo
echo "-- the add-ons' setup programs ran (each records itself)"
winreg query 'HKLM\SOFTWARE\setupkit\DemoAddOns' | sed 's/^/  /'
echo
echo "-- shortcuts"
find "$drive_c/users" "$HOME" -name '*.lnk' -newer "$setup" 2>/dev/null |
  sed "s|^$drive_c/|  C:/|; s|^$HOME/|  Desktop/|" | sort
echo
echo "-- the Uninstall entry"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'"$key"
winreg query "$uninstall_key" | sed 's/^/  /'
echo
echo "-- the uninstall log (setupkit log)"
"$setupkit" log "$product_dir/卸载演示程序.log"
echo
echo "-- the temporary folder after the run"
left=$(find "$drive_c/users" -path '*/Temp/*' 2>/dev/null | wc -l)
echo "  $left entries left"

# ---- uninstalling ----------------------------------------------------------------------------------
quiet=$(winreg query "$uninstall_key" /v QuietUninstallString | sed -n 's/.*REG_SZ *//p')
step "uninstalling: the Uninstall entry's QuietUninstallString, $quiet"
uninstaller=$(echo "$quiet" | sed 's/^"\([^"]*\)".*/\1/')
rc=0
# Its clean-up batch file echoes its commands.
"$WINELOADER" "$uninstaller" /S >/dev/null </dev/null || rc=$?
echo "  exit code $rc"
exit_code_is 0 "$rc" || { echo "demo: the uninstaller ended with $rc" >&2; exit 1; }
# The program deletes itself through a batch file once it has ended.
wait_gone "$product_dir/卸载演示程序.exe" || true

step "the machine afterwards"
if [ -d "$product_dir" ]; then
  echo "  $install_dir: $(find "$product_dir" -mindepth 1 | wc -l) entries left" \
    "(the uninstaller's own folder itself stays, empty)"
else
  echo "  $install_dir: gone"
fi
values=$(winreg query 'HKLM\SOFTWARE\setupkit\演示程序' | grep -c REG_ || true)
echo "  HKLM\\SOFTWARE\\setupkit\\演示程序: $values values left (keys themselves are never deleted)"
if winreg query "$uninstall_key" >/dev/null; then
  echo "  the Uninstall entry: still there"
else
  echo "  the Uninstall entry: gone"
fi
links=$(find "$drive_c/users" "$HOME" -name '*.lnk' -newer "$setup" 2>/dev/null | wc -l)
echo "  shortcuts made by the setup: $links left"
batch=$(find "$drive_c/users" -name '_deleteme.bat' 2>/dev/null | wc -l)
echo "  the uninstaller's clean-up batch file: $batch left"

step "done (Wine mode $mode)"
