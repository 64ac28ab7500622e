#!/usr/bin/env bash
# Fetches and unpacks Debian's source package PACKAGE into DEST with
# `apt-get source`: tools/fetch_source.sh PACKAGE DEST
# The source entries exist only for this step: apt reads a private copy of the
# system's Debian entries with deb-src added, and private lists and caches, so
# the machine's own apt configuration is never changed.
set -euo pipefail
package=$1
dest=$2

scratch=$(mktemp -d)
chmod 755 "$scratch"  # apt downloads as its own unprivileged user
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/parts" "$scratch/lists/partial" "$scratch/cache/archives/partial"
found=0
for file in /etc/apt/sources.list.d/*.sources; do
  [ -e "$file" ] || continue
  grep -q 'deb.debian.org\|debian-security\|/debian' "$file" || continue
  sed -E 's/^Types:.*$/Types: deb-src/' "$file" > "$scratch/parts/$(basename "$file")"
  found=1
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && grep -q '^deb .*debian' "$file" || continue
  sed -n -E '/debian/ s/^deb (.*)$/deb-src \1/p' "$file" > "$scratch/parts/$(basename "$file" .list).list"
  found=1
done
[ "$found" -eq 1 ] || { echo "fetch_source: no Debian entries in /etc/apt to add deb-src to" >&2; exit 1; }

options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$scratch/parts"
         -o "Dir::State::Lists=$scratch/lists" -o "Dir::Cache=$scratch/cache" -qq)
apt-get "${options[@]}" update
mkdir -p "$dest"
(cd "$scratch" && apt-get "${options[@]}" source --only-source "$package" > fetch.log 2>&1) || {
  cat "$scratch/fetch.log" >&2; exit 1; }
unpacked=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
[ -n "$unpacked" ] || { echo "fetch_source: apt-get source unpacked nothing" >&2; exit 1; }
rm -rf "$dest/$(basename "$unpacked")"
mv "$unpacked" "$dest/"
echo "$dest/$(basename "$unpacked")"
