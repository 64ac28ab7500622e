#!/usr/bin/env bash
# Fetches Debian's LuaJIT source package (with Debian's patches applied) into
# build/luajit-source/, from which both builds compile LuaJIT: the Linux one
# and lua51.dll for Windows. The source entries exist for this step only
# (tools/fetch_source.sh). Does nothing when it is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target="$root/build/luajit-source"
[ -f "$target/src/luajit.h" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpacked=$("$root/tools/fetch_source.sh" luajit "$work" | tail -n 1)
[ -n "$unpacked" ] && [ -f "$unpacked/src/luajit.h" ] || { echo "apt-get source luajit gave no source tree" >&2; exit 1; }
mkdir -p "$root/build"
rm -rf "$target"
mv "$unpacked" "$target"
echo "LuaJIT source: $(basename "$unpacked") in $target"
