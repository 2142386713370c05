#!/usr/bin/env bash
# Prepares this host for the Wine mode it will run the shipped 32-bit (i686) runtime in (see
# scripts/lib/wine-env.sh): SETUPKIT_WINE_MODE when set, else native where the kernel runs 32-bit
# programs and qemu where it does not.
#   native  installs Wine's own 32-bit loader (wine32:i386) and turns our qemu entry off
#   qemu    a hybrid: the host's wine64 runs Wine's own processes, and only the i386 Windows
#           programs run in Debian's 32-bit Wine loader under qemu-i386. Everything i386 lives in a
#           private sysroot ($SETUPKIT_WINE32_ROOT, default /opt/setupkit-wine32); the host's wine
#           and apt state stay as they are.
#   none    nothing to do
# Called by deps.sh (as root). Quick when already set up; the binfmt_misc entry, which a reboot
# drops, is checked and made again on every run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/wine-env.sh"
root=$SETUPKIT_WINE32_ROOT
sysroot=$root/sysroot
binfmt=$SETUPKIT_BINFMT
entry=$binfmt/qemu-i386
wine_version=$(dpkg-query -W -f='${Version}' wine64)
# What 32-bit Wine needs beyond its own package: the X libraries it loads at run time are only
# recommended, not required.
i386_extras=(libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxfixes3:i386
  libxinerama1:i386 libxcomposite1:i386 libgnutls30:i386)

wanted=$(wine_wanted_mode)
case $wanted in
  none)
    echo "wine32: mode none (SETUPKIT_WINE_MODE): the x86_64 build stands in, nothing to set up"
    exit 0
    ;;
  native)
    if ! wine_kernel_runs_32bit; then
      echo "wine32: SETUPKIT_WINE_MODE=native, but this host's kernel cannot run 32-bit programs" >&2
      exit 1
    fi
    # The whole suite runs here, the music tests too: Wine's 32-bit side plays MP3 through the
    # 32-bit GStreamer plugins.
    wanted_i386=(wine32:i386 "${i386_extras[@]}" gstreamer1.0-plugins-base:i386
      gstreamer1.0-plugins-good:i386)
    missing_i386=()
    for p in "${wanted_i386[@]}"; do
      dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed ||
        missing_i386+=("$p")
    done
    if [ ${#missing_i386[@]} -gt 0 ]; then
      echo "wine32: installing Wine's 32-bit side: ${missing_i386[*]}"
      dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
      apt-get update -q
      # The loader's version is the host's wine64's: the two halves of one Wine.
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing_i386[@]/#wine32:i386/wine32:i386=$wine_version}"
    fi
    # Our qemu entry, left on by an earlier qemu run, would send the host's own loader to qemu.
    if wine_qemu_binfmt_on; then
      echo "wine32: turning the qemu-i386 entry in binfmt_misc off (mode native)"
      echo 0 >"$entry"
    fi
    exit 0
    ;;
esac

mkdir -p "$root"
exec 9>"$root/.lock"
flock 9

fresh=
# What the set-up is made from: the Wine version, the shim's sources and the recipe below (raise
# its number when the recipe changes what it makes).
recipe=1
key="$wine_version recipe-$recipe $(cat "$here/wine32/"*.c | sha256sum | cut -c1-16)"
if [ "$(cat "$root/recipe" 2>/dev/null)" != "$key" ] || [ ! -x "$sysroot/usr/lib/wine/wine" ] ||
  [ ! -x "$root/qemu-i386" ]; then
  echo "wine32: setting up 32-bit Wine under qemu-user in $root"
  rm -rf "$sysroot" "$root/recipe" "$root/qemu-i386"
  fresh=1

  # Packages are fetched with private apt states, so the host's dpkg stays as it is: adding i386
  # to it would send every `wine` call through the emulator.
  private_apt() {
    local dir=$1 sources=$2
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    : >"$dir/status"
    cat >"$dir/apt.conf" <<EOF
APT::Architecture "amd64";
APT::Architectures { "amd64"; "i386"; };
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
Dir::State::status "$dir/status";
Dir::State::extended_states "$dir/extended_states";
APT::Sandbox::User "root";
EOF
    if [ -n "$sources" ]; then
      echo "$sources" >"$dir/sources.list"
      printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' \
        "$dir/sources.list" "$dir/no-parts" >>"$dir/apt.conf"
    fi
    APT_CONFIG=$dir/apt.conf apt-get update -qq
  }

  # qemu-i386: bookworm's 7.2 crashed 7 of 15 runs of a 32-bit Windows program with three
  # threads (the runtime has worker threads); trixie's 10.0 ran them all. It is one static
  # program, taken alone from that release on the host's own mirror.
  mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
    awk -v r="$(. /etc/os-release && echo "$VERSION_CODENAME")" '$2 == r { print $1; exit }')
  private_apt "$root/apt-qemu" "deb ${mirror:-http://deb.debian.org/debian/} trixie main"
  (cd "$root/apt-qemu" && APT_CONFIG=$root/apt-qemu/apt.conf apt-get download -qq qemu-user)
  dpkg --fsys-tarfile "$root"/apt-qemu/qemu-user_*.deb |
    tar -xO ./usr/bin/qemu-i386 >"$root/qemu-i386.new"
  rm -f "$root"/apt-qemu/*.deb
  chmod 755 "$root/qemu-i386.new"
  mv "$root/qemu-i386.new" "$root/qemu-i386"

  # wine32:i386 and its dependencies, from the host's own sources.
  apt=$root/apt
  private_apt "$apt" ""
  export APT_CONFIG=$apt/apt.conf
  apt-get install -d -y -qq --no-install-recommends "wine32:i386=$wine_version" \
    "${i386_extras[@]}" >/dev/null
  unset APT_CONFIG

  # Unpack, and do by hand what the packages' maintainer scripts would have done.
  mkdir -p "$sysroot/etc"
  for deb in "$apt"/cache/archives/*_i386.deb; do dpkg -x "$deb" "$sysroot"; done
  rm -f "$apt"/cache/archives/*.deb
  # Else the i386 ld.so reads the host's cache and picks the host's libraries.
  echo 'include /etc/ld.so.conf.d/*.conf' >"$sysroot/etc/ld.so.conf"
  ldconfig -r "$sysroot"
  # Wine's zlib1.dll is the mingw build marked as a Wine builtin.
  for arch in i386:i686 x86_64:x86_64; do
    in=/usr/${arch#*:}-w64-mingw32/lib/zlib1.dll
    out=$sysroot/usr/lib/i386-linux-gnu/wine/${arch%%:*}-windows/zlib1.dll
    {
      head -c 64 "$in"
      printf 'Wine builtin DLL\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
      tail -c +97 "$in"
    } >"$out"
  done
  # wine64 looks for the 32-bit loader beside its own real path only.
  cp /usr/lib/wine/wine64 "$sysroot/usr/lib/wine/wine64"

  # The i386 shim, preloaded into the emulated processes only (through the sysroot's ld.so).
  for c in noreplace trapfix; do
    gcc -m32 -O2 -fPIC -ffreestanding -fno-stack-protector -fno-builtin \
      -c "$here/wine32/$c.c" -o "$root/$c.o"
  done
  ld -m elf_i386 -shared --hash-style=both -o "$root/libwineqemu.so" \
    "$root/noreplace.o" "$root/trapfix.o" "$sysroot/lib/i386-linux-gnu/libc.so.6"
  echo "$root/libwineqemu.so" >"$sysroot/etc/ld.so.preload"
  echo "$key" >"$root/recipe"
fi

# i386 ELF programs run through our qemu-i386 (P: keep argv[0], O: pass the open file, F: open
# the interpreter now, so a replaced file needs a new entry).
mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"
if [ -e "$entry" ] && { [ -n "$fresh" ] || ! grep -qx "interpreter $root/qemu-i386" "$entry"; }; then
  echo -1 >"$entry"
fi
if [ ! -e "$entry" ]; then
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:$root/qemu-i386:OPF" >"$binfmt/register"
elif ! head -1 "$entry" | grep -qx enabled; then
  echo 1 >"$entry"
fi
if ! QEMU_LD_PREFIX=$sysroot "$sysroot/usr/lib/wine/wine" --version >/dev/null 2>&1; then
  echo "wine32: the 32-bit Wine loader does not start under qemu-i386" >&2
  exit 1
fi
