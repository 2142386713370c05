# Sourced after wine_env_start: what the demo and the i686 checks ask of the Wine machine about an
# installed product, seen as the setup sees it.
#   product_view ARCH        i686 or x86_64: the program kind whose view of the machine counts (a
#                            32-bit setup on 64-bit Windows sees Program Files (x86) and the 32-bit
#                            registry view); sets PRODUCT_REG
#   winreg ARGS...           reg.exe of that view, its output as UTF-8 without blank lines
#   win_folder NAME          %NAME% as a program of that view sees it (e.g. ProgramFiles)
#   unix_path WINPATH        the Linux path of a path in the Wine machine
#   uninstall_key SETUP      the Uninstall key name a setup program registers (setupkit list)
#   exit_code_is WANT GOT    whether a program's status GOT, as Linux saw it, is the Windows exit
#                            code WANT (Wine passes only its low 8 bits on)
#   wait_programs_ended PATTERN [SECONDS]
#                            waits until no program of this Wine machine matches PATTERN (pgrep -f)
#   wait_gone PATH [SECONDS] waits until PATH no longer exists

product_view() {
  PRODUCT_ARCH=$1
  if [ "$PRODUCT_ARCH" = i686 ]; then
    PRODUCT_REG='C:\windows\syswow64\reg.exe'
    PRODUCT_CMD='C:\windows\syswow64\cmd.exe'
  else
    PRODUCT_REG='C:\windows\system32\reg.exe'
    PRODUCT_CMD='C:\windows\system32\cmd.exe'
  fi
}

winreg() {
  "$WINELOADER" "$PRODUCT_REG" "$@" 2>/dev/null </dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' |
    sed '/^$/d'
}

win_folder() {
  "$WINELOADER" "$PRODUCT_CMD" /c echo "%$1%" 2>/dev/null </dev/null | tr -d '\r' | tail -1
}

unix_path() {
  local path=$1 drive
  drive=$(echo "${path:0:1}" | tr 'A-Z' 'a-z')
  path=${path:2}
  printf '%s\n' "$WINEPREFIX/dosdevices/$drive:${path//\\//}"
}

uninstall_key() {
  "$SETUPKIT_TOOL" list --json "$1" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["uninstall_key"])'
}

exit_code_is() { [ "$(wine_exit_code "$1")" -eq "$2" ]; }

wait_programs_ended() {
  local pattern=$1 seconds=${2:-120} pid mine
  for _ in $(seq $((seconds * 5))); do
    mine=
    for pid in $(pgrep -f "$pattern" 2>/dev/null); do
      # Other Wine machines of the host may run programs of the same name.
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && mine=1
    done
    [ -z "$mine" ] && return 0
    sleep 0.2
  done
  return 1
}

wait_gone() {
  local path=$1 seconds=${2:-20}
  for _ in $(seq $((seconds * 5))); do
    [ -e "$path" ] || return 0
    sleep 0.2
  done
  return 1
}
