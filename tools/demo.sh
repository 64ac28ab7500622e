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
# The substitute host answers a few natives as the game would: the player's
# ped, its position and heading, a distance, the ground test and a model hash.
"$root/build/release/bin/tarvik-host" --frames 300 --press 0x74@30 --press 0x74@120 --press 0x75@200 \
  --trace-natives "$game/natives.trace" \
  --native-result 0x275F255ED201B937=42 \
  --native-result 0xA86D5F069399F44D=vec:-297.5,791.25,118.0 \
  --native-result 0x2412D9C05BB09B97=vec:0.0,1.0,0.0 \
  --native-result 0x2A488C176D52CCA5=5.0 \
  --native-result 0x24FA4267BB8D2431=1 \
  --native-result 0xFD340785ADF8CFB7=0x9D2E3C8B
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
