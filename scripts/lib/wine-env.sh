# Sourced by the test, demo and bench scripts: how this host runs Windows programs, and a private
# Wine machine to run them in (an Xvfb, a fresh 64-bit prefix under the build folder and one
# persistent wineserver, all stopped again by wine_env_stop).
#
#   wine_select_mode           sets WINE_MODE to the mode this host takes and WINE_MODE_REASON to
#                              why; status 1 (the reason in WINE_MODE_REASON) when
#                              SETUPKIT_WINE_MODE forces a mode the host cannot take
#   wine_env_start BUILD_DIR [i686|x86_64]
#                              sets DISPLAY, WINEPREFIX, WINELOADER, WINEDEBUG, ... for running
#                              that build (default x86_64), and checks that a program runs
#   wine_env_stop
#   wine_exit_code N           N as a Linux parent sees a Windows exit code (see below)
#
# The shipped runtime is 32-bit, and most users run it on 64-bit Windows: so every mode uses a
# 64-bit prefix with the 64-bit loader and server, which hand each 32-bit program to Wine's 32-bit
# loader, as WOW64 does (Program Files (x86), the 32-bit registry view, file-system redirection).
# The modes differ only in where that 32-bit loader comes from:
#   native  the host's own (wine32:i386), where the kernel runs 32-bit programs
#   qemu    Debian's, unpacked into $SETUPKIT_WINE32_ROOT and run under qemu-user, where it does
#           not (scripts/env/wine32-setup.sh)
#   none    no 32-bit loader: the x86_64 build of the same sources stands in for the runtime
# SETUPKIT_WINE_MODE=native|qemu|none forces one; scripts/deps.sh prepares the host for it.

SETUPKIT_WINE32_ROOT=${SETUPKIT_WINE32_ROOT:-/opt/setupkit-wine32}
SETUPKIT_WINE_DIR=${SETUPKIT_WINE_DIR:-/usr/lib/wine}
SETUPKIT_BINFMT=${SETUPKIT_BINFMT:-/proc/sys/fs/binfmt_misc}

# Whether the kernel itself executes i386 ELF programs: a 96-byte program that exits with 42. Its
# ABI version byte is 1, which the kernel ignores and no emulator entry in binfmt_misc matches (they
# ask for 0), so a registered emulator cannot answer for the kernel.
wine_kernel_runs_32bit() {
  local probe rc=0
  probe=$(mktemp)
  {
    printf '\x7fELF\x01\x01\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00'
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'
    printf '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'
    printf '\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00'
    # mov ebx, 42; mov eax, 1 (exit); int 0x80
    printf '\x00\x10\x00\x00\xbb\x2a\x00\x00\x00\xb8\x01\x00\x00\x00\xcd\x80'
  } >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || rc=$?
  rm -f "$probe"
  [ "$rc" -eq 42 ]
}

# Whether a file is an i386 ELF program (Wine's 32-bit loader is one; nothing runs it to ask).
wine_is_i386_elf() {
  [ -f "$1" ] && [ -x "$1" ] || return 1
  local head
  head=$(od -An -tx1 -N20 "$1" | tr -d ' \n')
  # ELF magic and class 32 at the start; e_machine 3 (i386) at offset 18.
  [ "${head:0:10}" = 7f454c4601 ] && [ "${head:36:4}" = 0300 ]
}

# Whether the qemu setup is complete, and whether its binfmt_misc entry sends i386 programs to it.
wine_qemu_ready() {
  [ -s "$SETUPKIT_WINE32_ROOT/recipe" ] && [ -x "$SETUPKIT_WINE32_ROOT/sysroot/usr/lib/wine/wine" ]
}
wine_qemu_binfmt_on() {
  [ -e "$SETUPKIT_BINFMT/qemu-i386" ] &&
    head -1 "$SETUPKIT_BINFMT/qemu-i386" 2>/dev/null | grep -qx enabled &&
    grep -qx "interpreter $SETUPKIT_WINE32_ROOT/qemu-i386" "$SETUPKIT_BINFMT/qemu-i386"
}

# The choice itself, from the facts alone (the table test in tests/scripts/ runs it):
#   wine_pick_mode FORCED KERNEL32 HOST_WINE32 QEMU_READY QEMU_BINFMT   (yes/no each but FORCED)
# prints "MODE<TAB>REASON"; status 1 when the forced mode cannot be taken (MODE is then the forced
# one, REASON why not). While our qemu entry is on, the host's own loader would run under qemu
# too, so native needs it off (scripts/deps.sh turns it off or on for the mode it prepares).
wine_pick_mode() {
  local forced=$1 kernel32=$2 host_wine32=$3 qemu_ready=$4 qemu_binfmt=$5
  local native_why="" qemu_why=""
  [ "$kernel32" = yes ] || native_why="this host's kernel cannot run 32-bit programs"
  [ -n "$native_why" ] || [ "$host_wine32" = yes ] ||
    native_why="Wine's 32-bit loader (wine32:i386) is not installed; scripts/deps.sh installs it"
  [ -n "$native_why" ] || [ "$qemu_binfmt" = no ] ||
    native_why="the qemu-i386 entry in binfmt_misc is on, so 32-bit programs would run under qemu; scripts/deps.sh turns it off"
  [ "$qemu_ready" = yes ] ||
    qemu_why="32-bit Wine under qemu-user is not set up; scripts/deps.sh sets it up"
  [ -n "$qemu_why" ] || [ "$qemu_binfmt" = yes ] ||
    qemu_why="the qemu-i386 entry in binfmt_misc is missing or off; scripts/deps.sh makes it"
  case $forced in
    native)
      [ -z "$native_why" ] || { printf 'native\t%s\n' "$native_why"; return 1; }
      printf 'native\t%s\n' "forced by SETUPKIT_WINE_MODE" ;;
    qemu)
      [ -z "$qemu_why" ] || { printf 'qemu\t%s\n' "$qemu_why"; return 1; }
      printf 'qemu\t%s\n' "forced by SETUPKIT_WINE_MODE" ;;
    none)
      printf 'none\t%s\n' "forced by SETUPKIT_WINE_MODE" ;;
    "")
      if [ -z "$native_why" ]; then
        printf 'native\t%s\n' "the kernel runs 32-bit programs: Wine's own 32-bit loader"
      elif [ -z "$qemu_why" ]; then
        printf 'qemu\t%s\n' "$native_why: Wine's 32-bit loader runs under qemu-user"
      else
        printf 'none\t%s\n' "$native_why, and $qemu_why: the x86_64 build stands in"
      fi ;;
    *)
      printf '%s\t%s\n' "$forced" "SETUPKIT_WINE_MODE must be native, qemu or none"
      return 1 ;;
  esac
}

wine_host_facts() {
  local kernel32=no host_wine32=no qemu_ready=no qemu_binfmt=no
  wine_kernel_runs_32bit && kernel32=yes
  wine_is_i386_elf "$SETUPKIT_WINE_DIR/wine" && host_wine32=yes
  wine_qemu_ready && qemu_ready=yes
  wine_qemu_binfmt_on && qemu_binfmt=yes
  echo "$kernel32 $host_wine32 $qemu_ready $qemu_binfmt"
}

# The mode the host should be prepared for: the forced one, else the one its kernel allows.
wine_wanted_mode() {
  case ${SETUPKIT_WINE_MODE:-} in
    native | qemu | none) echo "$SETUPKIT_WINE_MODE" ;;
    "") if wine_kernel_runs_32bit; then echo native; else echo qemu; fi ;;
    *) echo "SETUPKIT_WINE_MODE must be native, qemu or none, not '$SETUPKIT_WINE_MODE'" >&2
       return 1 ;;
  esac
}

wine_select_mode() {
  local picked rc=0
  # shellcheck disable=SC2046
  picked=$(wine_pick_mode "${SETUPKIT_WINE_MODE:-}" $(wine_host_facts)) || rc=$?
  WINE_MODE=${picked%%$'\t'*}
  WINE_MODE_REASON=${picked#*$'\t'}
  return $rc
}

# Wine hands a Windows exit code to its Linux parent in the low 8 bits of the status (1639 arrives
# as 103): every comparison of a program's exit code on the Linux side goes through this.
wine_exit_code() { echo $(($1 & 255)); }

wine_env_start() {
  local build_dir=$1 arch=${2:-x86_64} mode
  wine_select_mode || {
    echo "wine-env: Wine mode $WINE_MODE: $WINE_MODE_REASON" >&2
    return 1
  }
  mode=$WINE_MODE
  if [ "$arch" = i686 ] && [ "$mode" = none ]; then
    echo "wine-env: this host cannot run the i686 build: $WINE_MODE_REASON" >&2
    return 1
  fi
  # A Simplified Chinese Windows, as the setups' users have: ANSI code page 936.
  SETUPKIT_SAVED_LANG=${LANG-}
  SETUPKIT_SAVED_LC_ALL=${LC_ALL-}
  export LANG=${SETUPKIT_WINE_LANG:-zh_CN.UTF-8}
  unset LC_ALL
  export WINEDEBUG=-all
  # No Mono or Gecko installer; and without winedbg, a crashing program ends with its exception
  # code (with it, a crashing 32-bit program ends with 0).
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  export SETUPKIT_WINESERVER=$SETUPKIT_WINE_DIR/wineserver64
  if [ "$arch" = i686 ] && [ "$mode" = qemu ]; then
    # wine64 looks for the 32-bit loader beside its own real path: its copy in the sysroot, whose
    # libraries qemu finds through QEMU_LD_PREFIX; its own DLLs stay the host's.
    export QEMU_LD_PREFIX=$SETUPKIT_WINE32_ROOT/sysroot
    export WINELOADER=$QEMU_LD_PREFIX/usr/lib/wine/wine64
    export WINEDLLPATH=/usr/lib/x86_64-linux-gnu/wine
  else
    export WINELOADER=$SETUPKIT_WINE_DIR/wine64
  fi
  export WINEPREFIX="$build_dir/wineprefix"
  export HOME="$build_dir/winehome"
  rm -rf "$WINEPREFIX"
  mkdir -p "$HOME"
  # Media playback needs a sound device; the null one will do.
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"

  # Xvfb picks a free display itself and writes its number: two runs side by side never share one.
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  SETUPKIT_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(tr -d '\n' <"$display_file")"
  rm -f "$display_file"
  if [ "$DISPLAY" = ":" ]; then
    echo "wine-env: Xvfb did not start" >&2
    return 1
  fi

  local log=$build_dir/wine-env.log
  : >"$log"
  "$WINELOADER" wineboot -i >>"$log" 2>&1 </dev/null || true
  "$SETUPKIT_WINESERVER" -w
  "$SETUPKIT_WINESERVER" -p >/dev/null 2>&1 </dev/null
  # Start Wine's own services now, detached from our output: started later by a test program,
  # they would inherit its output pipe and keep ctest waiting after the test ended.
  "$WINELOADER" wineboot >>"$log" 2>&1 </dev/null || true
  # A program that crashes must end, not wait behind a crash dialog no one will close.
  "$WINELOADER" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >>"$log" 2>&1 </dev/null || true

  # The machine must run a program of the build's kind before any test may count on it.
  local cmd='C:\windows\system32\cmd.exe' rc=0
  [ "$arch" = i686 ] && cmd='C:\windows\syswow64\cmd.exe'
  "$WINELOADER" "$cmd" /c exit 7 >>"$log" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 7 ]; then
    echo "wine-env: the new Wine machine in $WINEPREFIX cannot run a $arch program" \
      "($cmd /c exit 7 ended with $rc; mode $mode, loader $WINELOADER). Its output:" >&2
    tail -n 15 "$log" | sed 's/^/  | /' >&2
    return 1
  fi
}

wine_env_stop() {
  [ -n "${SETUPKIT_WINESERVER:-}" ] && "$SETUPKIT_WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "${SETUPKIT_WINESERVER:-}" ] && "$SETUPKIT_WINESERVER" -w >/dev/null 2>&1 || true
  if [ -n "${SETUPKIT_XVFB_PID:-}" ]; then
    kill "$SETUPKIT_XVFB_PID" 2>/dev/null || true
    wait "$SETUPKIT_XVFB_PID" 2>/dev/null || true
  fi
  SETUPKIT_XVFB_PID=
  unset QEMU_LD_PREFIX WINEDLLPATH
  if [ -n "${SETUPKIT_SAVED_LANG+set}" ]; then
    export LANG=$SETUPKIT_SAVED_LANG
    [ -n "$SETUPKIT_SAVED_LC_ALL" ] && export LC_ALL=$SETUPKIT_SAVED_LC_ALL
    unset SETUPKIT_SAVED_LANG SETUPKIT_SAVED_LC_ALL
  fi
}
