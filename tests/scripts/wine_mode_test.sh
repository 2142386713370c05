#!/usr/bin/env bash
# How the scripts choose to run Windows programs: what the host answers and what is installed,
# against the mode taken (scripts/lib/wine-env.sh). Runs on any host: nothing is probed.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/wine-env.sh"

failures=0
# forced  kernel32 host_wine32 qemu_ready qemu_binfmt -> mode status   what the row shows
cases="
-       yes no  no  no   none   0  a 32-bit kernel without wine32 nor qemu: the x86_64 build
-       yes yes no  no   native 0  a 32-bit kernel with wine32: its own loader
-       yes yes yes no   native 0  qemu set up but its entry off: still native
-       yes yes yes yes  qemu   0  qemu's entry on would carry wine32 too: qemu
-       no  no  yes yes  qemu   0  no 32-bit kernel, qemu set up: qemu
-       no  no  yes no   none   0  qemu set up but its entry gone (a reboot): the x86_64 build
-       no  yes no  no   none   0  wine32 installed, but no 32-bit kernel
-       no  no  no  no   none   0  nothing at all
native  yes yes no  no   native 0  forced native where it can run
native  no  no  yes yes  native 1  forced native without a 32-bit kernel: refused
native  yes no  no  no   native 1  forced native without wine32: refused
native  yes yes yes yes  native 1  forced native while qemu's entry is on: refused
qemu    yes yes yes yes  qemu   0  forced qemu on a 32-bit kernel, set up
qemu    yes yes no  no   qemu   1  forced qemu, not set up: refused
qemu    no  no  yes no   qemu   1  forced qemu, its entry off: refused
none    yes yes yes yes  none   0  forced none, whatever the host has
other   yes yes no  no   other  1  an unknown mode: refused
"
while read -r forced kernel32 wine32 ready binfmt want_mode want_status what; do
  [ -n "$forced" ] || continue
  [ "$forced" = - ] && forced=""
  status=0
  got=$(wine_pick_mode "$forced" "$kernel32" "$wine32" "$ready" "$binfmt") || status=$?
  mode=${got%%$'\t'*} reason=${got#*$'\t'}
  if [ "$mode" != "$want_mode" ] || [ "$status" != "$want_status" ] || [ -z "$reason" ]; then
    echo "FAILED: $what: got '$mode' (status $status, '$reason'), want '$want_mode' (status $want_status)"
    failures=$((failures + 1))
  fi
done <<<"$cases"

# A Windows exit code as its Linux parent sees it.
for pair in 0:0 1:1 255:255 1602:66 1603:67 1638:102 1639:103 3010:194; do
  got=$(wine_exit_code "${pair%%:*}")
  if [ "$got" != "${pair#*:}" ]; then
    echo "FAILED: exit code ${pair%%:*} arrives as $got, want ${pair#*:}"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "wine mode selection: all rows hold"
