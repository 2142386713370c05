# Sourced by the test and demo scripts: a private Xvfb, a fresh Wine prefix under the build
# folder and one persistent wineserver, all stopped again by wine_env_stop.
#   wine_env_start BUILD_DIR [i686]   sets DISPLAY, WINEPREFIX, WINELOADER, WINEDEBUG, ...;
#                                     with i686, for running the i686 build (see wine32_mode)
#   wine_env_stop

# Where scripts/wine32-setup.sh puts 32-bit Wine for hosts that cannot run 32-bit programs.
SETUPKIT_WINE32_ROOT=${SETUPKIT_WINE32_ROOT:-/opt/setupkit-wine32}

# Whether the kernel executes i386 ELF programs itself: a 96-byte program that exits with 42.
# An emulator registered for them would answer too, so its presence means no.
host_runs_32bit() {
  [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && return 1
  local probe rc=0
  probe=$(mktemp)
  {
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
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

# The kernel of some hosts cannot run 32-bit Linux programs, which 32-bit Wine needs; there the
# full Windows test suite runs on the x86_64 build of the same sources.
wine_can_run_32bit() {
  [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && [ -x /usr/lib/wine/wine ] &&
    /usr/lib/wine/wine --version >/dev/null 2>&1
}

wine_test_preset() {
  if wine_can_run_32bit; then echo win32; else echo win64; fi
}

# How this host runs the i686 build: "native" (Wine's own 32-bit loader), "qemu" (the loader
# under qemu-user, set up by scripts/wine32-setup.sh) or "none" (status 1).
wine32_mode() {
  if wine_can_run_32bit; then
    echo native
  elif [ -s "$SETUPKIT_WINE32_ROOT/ready" ] && [ -x "$SETUPKIT_WINE32_ROOT/sysroot/usr/lib/wine/wine" ] &&
    head -1 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null | grep -qx enabled; then
    echo qemu
  else
    echo none
    return 1
  fi
}

wine_env_start() {
  local build_dir=$1 arch=${2:-}
  # A Simplified Chinese Windows, as the setups' users have: ANSI code page 936.
  SETUPKIT_SAVED_LANG=${LANG-}
  SETUPKIT_SAVED_LC_ALL=${LC_ALL-}
  export LANG=zh_CN.UTF-8
  unset LC_ALL
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ "$(wine_test_preset)" = win32 ]; then
    export WINELOADER=/usr/lib/wine/wine SETUPKIT_WINESERVER=/usr/lib/wine/wineserver32
  elif [ "$arch" = i686 ]; then
    # A 64-bit prefix whose 32-bit programs the host's wine64 hands to the i386 loader beside
    # its copy in the sysroot; qemu finds that loader's libraries through QEMU_LD_PREFIX.
    export QEMU_LD_PREFIX=$SETUPKIT_WINE32_ROOT/sysroot
    export WINELOADER=$QEMU_LD_PREFIX/usr/lib/wine/wine64 SETUPKIT_WINESERVER=/usr/lib/wine/wineserver64
    export WINEDLLPATH=/usr/lib/x86_64-linux-gnu/wine
    # Without winedbg, a crashing program ends with its exception code; with it, status 0.
    WINEDLLOVERRIDES+=";winedbg.exe=d"
  else
    export WINELOADER=/usr/lib/wine/wine64 SETUPKIT_WINESERVER=/usr/lib/wine/wineserver64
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

  "$WINELOADER" wineboot -i >/dev/null 2>&1 </dev/null || true
  "$SETUPKIT_WINESERVER" -w
  "$SETUPKIT_WINESERVER" -p >/dev/null 2>&1 </dev/null
  # Start Wine's own services now, detached from our output: started later by a test program,
  # they would inherit its output pipe and keep ctest waiting after the test ended.
  "$WINELOADER" wineboot >/dev/null 2>&1 </dev/null || true
  # A program that crashes must end, not wait behind a crash dialog no one will close.
  "$WINELOADER" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 </dev/null || true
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
