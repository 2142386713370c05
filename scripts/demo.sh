#!/usr/bin/env bash
# The main job: build setupkit and the runtime, then show what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" >/dev/null

echo "Built natively:"
find build/native -maxdepth 3 -type f -perm -u+x ! -name '*.so' ! -path '*/CMakeFiles/*' | sort | sed 's/^/  /'
echo "Built for Windows (i686):"
find build/win32 \( -name '*.exe' -o -name '*.dll' \) ! -path '*/_googletest/*' ! -path '*/CMakeFiles/*' | sort | sed 's/^/  /'
if [ -x build/native/tools/setupkit ]; then
  build/native/tools/setupkit --help
fi
