#!/usr/bin/env bash
# Cross-builds the Windows product with mingw-w64 into build/windows/bin/:
# Tarvik.asi, lua51.dll and the players' zip Tarvik-VERSION.zip, beside the Windows
# substitute host (tarvik-host.exe, ScriptHookRDR2.dll) that the tests run under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
mkdir -p "$root/build"
"$root/tools/build.sh" "$root/build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
echo "Windows build: Tarvik.asi, lua51.dll and the players' zip Tarvik-VERSION.zip in $root/build/windows/bin/"
