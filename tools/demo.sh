#!/usr/bin/env bash
# Builds Tarvik, lays out a game folder from examples/ and runs the plugin
# with its example scripts in the substitute host for a few hundred frames,
# pressing a few keys, then shows the log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
mkdir -p "$root/build"
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$root/build/demo-build.log" \
  || { cat "$root/build/demo-build.log"; exit 1; }

game="$root/build/demo-game"
rm -rf "$game"
mkdir -p "$game/Tarvik/Scripts" "$game/Tarvik/Libs"
cp "$root"/examples/scripts/*.lua "$game/Tarvik/Scripts/"
cp "$root"/examples/libs/*.lua "$game/Tarvik/Libs/"
[ -f "$root/examples/Natives.json" ] && cp "$root/examples/Natives.json" "$game/Tarvik/"
# A log file beside the console output, as a player would configure it.
cat > "$game/Tarvik/Log.conf" <<'CONF'
* GLOBAL:
    FORMAT = "%datetime{%H:%m:%s.%g} %level %msg"
    TO_FILE = true
    FILENAME = "Tarvik/Tarvik.log"
CONF

echo "== Running the example scripts in $game for 300 frames (F5 at frames 30 and 120, F6 at 200) =="
cd "$game"
"$root/build/release/bin/tarvik-host" --frames 300 --press 0x74@30 --press 0x74@120 --press 0x75@200 \
  --trace-natives "$game/natives.trace"
echo
echo "== The same records are in $game/Tarvik/Tarvik.log ($(wc -l < "$game/Tarvik/Tarvik.log") lines) =="
echo
echo "== Tarvik/Settings.json after shutdown =="
cat "$game/Tarvik/Settings.json"
if [ -s "$game/natives.trace" ]; then
  echo
  echo "== Native calls (first 20 of $(wc -l < "$game/natives.trace"); frame, hash, argument slots) =="
  head -n 20 "$game/natives.trace"
fi
