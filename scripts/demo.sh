#!/usr/bin/env bash
# The main job: build setupkit and the Windows runtime, make the example product's setup program,
# show what it holds, install it on Windows (Wine, in a fresh machine of its own) and show what the
# installation did.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh

echo "== building setupkit (Linux) and the Windows runtime (i686)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
cmake --preset win32 -DSETUPKIT_TESTS=OFF >/dev/null
cmake --build --preset win32 -j "$(nproc)" >/dev/null
setupkit=$root/build/native/tools/setupkit
runtime=$root/build/win32/runtime
ls -l "$runtime" | sed 1d | awk '{printf "  %-14s %9d bytes\n", $9, $5}'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
setup=$work/DemoSetup.exe

echo
echo "== the background music: a generated chime (examples/demo/make-tone.py)"
mkdir -p examples/demo/music
python3 examples/demo/make-tone.py examples/demo/music/tone.wav 4
ls -l examples/demo/music/tone.wav | awk '{printf "  tone.wav: %d bytes\n", $5}'

echo
echo "== setupkit build examples/demo/manifest.toml"
"$setupkit" build examples/demo/manifest.toml -o "$setup" --runtime "$runtime"
ls -l "$setup" | awk '{printf "  %s: %d bytes\n", "DemoSetup.exe", $5}'

echo
echo "== setupkit list"
"$setupkit" list "$setup"

echo
echo "== setupkit test"
"$setupkit" test "$setup"

echo
echo "== setupkit extract"
"$setupkit" extract "$setup" -C "$work/extracted"

if "$setupkit" preview --help >/dev/null 2>&1; then
  echo
  echo "== setupkit preview (the install run on a simulated Windows 7 machine)"
  "$setupkit" preview "$setup" --root "$work/machine"
fi

# ---- installing on Windows ------------------------------------------------------------------------
source scripts/wine-env.sh
arch=i686
if mode=$(wine32_mode); then
  echo
  echo "== Wine runs the shipped i686 runtime ($([ "$mode" = qemu ] &&
    echo "Wine's 32-bit loader under qemu-user: this host's kernel cannot run 32-bit programs" ||
    echo "Wine's own 32-bit loader"))"
else
  # Without 32-bit Wine (scripts/wine32-setup.sh makes it), the same sources built for x86_64
  # stand in for the runtime.
  arch=x86_64
  echo
  echo "== building the x86_64 runtime (this host's Wine cannot run the i686 one)"
  # A folder of its own, so the test build in build/win64 keeps its tests.
  cmake --preset win64 -B build/demo-win64 -DSETUPKIT_TESTS=OFF >/dev/null
  cmake --build build/demo-win64 -j "$(nproc)" --target runtime >/dev/null
  mkdir -p "$work/wine"
  "$setupkit" build examples/demo/manifest.toml -o "$work/wine/DemoSetup.exe" \
    --runtime "$root/build/demo-win64/runtime" 2>/dev/null >/dev/null
  setup=$work/wine/DemoSetup.exe
fi

echo
echo "== installing on Windows: DemoSetup.exe ($arch) started on a fresh Simplified Chinese Windows (Wine)"
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$root/build/demo" "$arch"
drive_c=$WINEPREFIX/drive_c
started=$(date +%s.%N)
rc=0
# Wine's media-control trace tells when the music started and stopped (nothing is heard: the
# sound device is ALSA's null one).
(cd "$(dirname "$setup")" && WINEDEBUG=-all,+mci,+timestamp "$WINELOADER" "$(basename "$setup")" \
  2>"$work/mci.log") || rc=$?
echo "  exit code $rc, $(printf '%.1f' "$(echo "$(date +%s.%N) - $started" | bc)") s"

echo
echo "-- the background music"
played=$(grep -a 'mciSendCommandW (0000000[1-9], MCI_PLAY' "$work/mci.log" | head -1 | cut -d: -f1)
closed=$(grep -a 'mciSendCommandW (0000000[1-9], MCI_CLOSE' "$work/mci.log" | tail -1 | cut -d: -f1)
if [ -n "$played" ] && [ -n "$closed" ]; then
  echo "  tone.wav played through Media.dll for $(printf '%.1f' "$(echo "$closed - $played" | bc)") s" \
    "of its 4 s, and its device was closed before the setup ended"
else
  echo "  no music was played"
fi


# A 32-bit setup on 64-bit Windows sees the 32-bit view of the registry and Program Files (x86).
if [ "$arch" = i686 ]; then
  reg='C:\windows\syswow64\reg.exe' program_files='Program Files (x86)'
else
  reg=reg program_files='Program Files'
fi
product_dir="$drive_c/$program_files/演示程序"
winreg() { "$WINELOADER" "$reg" "$@" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' | sed '/^$/d'; }
key=$("$setupkit" list --json "$setup" | python3 -c 'import json,sys; print(json.load(sys.stdin)["uninstall_key"])')

echo
echo "-- files in C:\\$program_files\\演示程序"
( cd "$product_dir" && find . -type f -printf '  %8s bytes  %TY-%Tm-%Td %TH:%TM  %P\n' | sort -k5 )
echo
echo "-- registry values"
winreg query 'HKLM\SOFTWARE\setupkit\演示程序' | sed 's/^/  /'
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
echo
echo "== uninstalling: the Uninstall entry's QuietUninstallString, $quiet"
uninstaller=$(echo "$quiet" | sed 's/^"\([^"]*\)".*/\1/')
rc=0
# Its clean-up batch file echoes its commands.
"$WINELOADER" "$uninstaller" /S >/dev/null || rc=$?
echo "  exit code $rc"
# The program deletes itself through a batch file once it has ended.
for _ in $(seq 100); do
  [ -e "$product_dir/卸载演示程序.exe" ] || break
  sleep 0.2
done

echo
echo "-- the machine afterwards"
if [ -d "$product_dir" ]; then
  echo "  C:\\$program_files\\演示程序: $(find "$product_dir" -mindepth 1 | wc -l) entries left" \
    "(the uninstaller's own folder itself stays, empty)"
else
  echo "  C:\\$program_files\\演示程序: gone"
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
