#!/usr/bin/env bash
# Fetches Debian's LuaJIT source package (with Debian's patches applied) into
# build/luajit-source/, from which both builds compile LuaJIT: the Linux one
# and lua51.dll for Windows. Source entries are enabled for this step only and
# the package lists are restored afterwards. Does nothing when it is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target="$root/build/luajit-source"
[ -f "$target/src/luajit.h" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Fetching LuaJIT's source package needs root (apt-get source with source entries enabled)." >&2
  echo "Run tools/setup.sh as root once." >&2
  exit 1
fi

# The package lists as they are, restored whatever happens below.
lists=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && lists+=("$file")
done
saved=$(mktemp -d)
for file in "${lists[@]}"; do cp -p "$file" "$saved/$(echo "$file" | tr / _)"; done
restore() {
  for file in "${lists[@]}"; do cp -p "$saved/$(echo "$file" | tr / _)" "$file"; done
  rm -rf "$saved"
  apt-get update -qq || true
}
trap restore EXIT

# Every binary entry also offers its sources, for this step only.
for file in "${lists[@]}"; do
  case "$file" in
    *.sources) sed -i 's/^Types: deb$/Types: deb deb-src/' "$file" ;;
    *) sed -i '/debian/ s/^deb \(.*\)$/deb \1\ndeb-src \1/' "$file" ;;
  esac
done
apt-get update -qq

work=$(mktemp -d)
(cd "$work" && apt-get source -qq luajit)
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'luajit-*' | head -n 1)
[ -n "$unpacked" ] && [ -f "$unpacked/src/luajit.h" ] || { echo "apt-get source luajit gave no source tree" >&2; exit 1; }
mkdir -p "$root/build"
rm -rf "$target"
mv "$unpacked" "$target"
rm -rf "$work"
echo "LuaJIT source: $(basename "$unpacked") in $target"
