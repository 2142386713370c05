# Sourced by the test and demo scripts: a private Xvfb, a fresh Wine prefix under the build
# folder and one persistent wineserver, all stopped again by wine_env_stop.
#   wine_env_start BUILD_DIR   sets DISPLAY, WINEPREFIX, WINELOADER, WINEDEBUG, ...
#   wine_env_stop

# The kernel of some hosts cannot run 32-bit Linux programs, which 32-bit Wine needs; there the
# Windows tests run on the x86_64 build of the same sources.
wine_can_run_32bit() {
  [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

wine_test_preset() {
  if wine_can_run_32bit; then echo win32; else echo win64; fi
}

wine_env_start() {
  local build_dir=$1
  # A Simplified Chinese Windows, as the setups' users have: ANSI code page 936.
  SETUPKIT_SAVED_LANG=${LANG-}
  SETUPKIT_SAVED_LC_ALL=${LC_ALL-}
  export LANG=zh_CN.UTF-8
  unset LC_ALL
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ "$(wine_test_preset)" = win32 ]; then
    export WINELOADER=/usr/lib/wine/wine SETUPKIT_WINESERVER=/usr/lib/wine/wineserver32
  else
    export WINELOADER=/usr/lib/wine/wine64 SETUPKIT_WINESERVER=/usr/lib/wine/wineserver64
  fi
  export WINEPREFIX="$build_dir/wineprefix"
  export HOME="$build_dir/winehome"
  rm -rf "$WINEPREFIX"
  mkdir -p "$HOME"
  # Media playback needs a sound device; the null one will do.
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"

  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  SETUPKIT_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done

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
  if [ -n "${SETUPKIT_SAVED_LANG+set}" ]; then
    export LANG=$SETUPKIT_SAVED_LANG
    [ -n "$SETUPKIT_SAVED_LC_ALL" ] && export LC_ALL=$SETUPKIT_SAVED_LC_ALL
    unset SETUPKIT_SAVED_LANG SETUPKIT_SAVED_LC_ALL
  fi
}
