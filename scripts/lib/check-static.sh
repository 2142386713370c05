#!/usr/bin/env bash
# Fails when a Windows module of the build imports a MinGW runtime DLL: every module must run
# with nothing beside it.
set -euo pipefail
dir=$1
objdump=objdump
command -v x86_64-w64-mingw32-objdump >/dev/null && objdump=x86_64-w64-mingw32-objdump
bad=0
while IFS= read -r -d '' f; do
  if $objdump -p "$f" | grep -iE 'DLL Name: (libgcc|libstdc|libwinpthread|zlib1|libz)' >/dev/null; then
    echo "check-static: $f needs a MinGW runtime DLL:" >&2
    $objdump -p "$f" | grep -i 'DLL Name' >&2
    bad=1
  fi
done < <(find "$dir" \( -path "$dir/_googletest" -o -path "$dir/CMakeFiles" -o -path "$dir/wineprefix" -o -path "$dir/winehome" \) -prune -o \( -name '*.exe' -o -name '*.dll' \) -print0)
exit $bad
