#!/usr/bin/env bash
# Builds Tarvik, lays out a game folder from examples/ and runs the plugin
# with its example scripts in the substitute host for a few hundred frames,
# pressing a few keys, opening the menu and walking into a script's page,
# then shows the log and leaves a picture of the menu in build/menu-demo.png; then
# types lines into the Lua console and leaves its picture in build/console-demo.png.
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
# The menu in the middle of the screen, clear of the notifications at the top left.
echo '{"menu_position": 1}' > "$game/Tarvik/Settings.json"
# A log file beside the console output, as a player would configure it.
cat > "$game/Tarvik/Log.conf" <<'CONF'
* GLOBAL:
    FORMAT = "%datetime{%H:%m:%s.%g} %level %msg"
    TO_FILE = true
    FILENAME = "Tarvik/Tarvik.log"
CONF

echo "== Running the example scripts in $game for 300 frames (F5 at frames 30 and 120, F6 at 200) =="
echo "== then the menu: F7 at 210, Numpad 5 (Scripts) at 220, Numpad 2 at 230, Numpad 5 (hello.lua) at 240,"
echo "== Numpad 2 at 250, Numpad 5 at 260 (measure its memory), Numpad 2 at 270 and 280, Numpad 5 at 290"
echo "== (reload it); a picture of frame 295 =="
cd "$game"
# The substitute host answers a few natives as the game would: the player's
# ped, its position and heading, a distance, the ground test and a model hash.
"$root/build/release/bin/tarvik-host" --frames 300 --press 0x74@30 --press 0x74@120 --press 0x75@200 \
  --press 0x76@210 --press 0x65@220 --press 0x62@230 --press 0x65@240 --press 0x62@250 --press 0x65@260 \
  --press 0x62@270 --press 0x62@280 --press 0x65@290 \
  --screen-dump "$game/screen.txt" --screenshot "295:$root/build/menu-demo.png" \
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
echo
echo "== What the menu drew in frame 295 (from $game/screen.txt) =="
grep '^295 ' "$game/screen.txt" || true
echo
echo "== The picture of that frame: $root/build/menu-demo.png =="
if [ -s "$game/natives.trace" ]; then
  echo
  echo "== Native calls (first 20 of $(wc -l < "$game/natives.trace"); frame, hash, argument slots) =="
  head -n 20 "$game/natives.trace"
fi

echo
console="$root/build/demo-console"
rm -rf "$console"
mkdir -p "$console/Tarvik/Scripts"
cp "$root/examples/scripts/hello.lua" "$console/Tarvik/Scripts/"
[ -f "$root/examples/Natives.json" ] && cp "$root/examples/Natives.json" "$console/Tarvik/"
echo "== The Lua console, in $console with hello.lua alone: the key left of 1 at frame 10, then lines"
echo "== typed at 20, 30 and 40 (one of them in hello.lua's state); a picture of frame 45 =="
cd "$console"
"$root/build/release/bin/tarvik-host" --frames 50 --press 0xC0@10 \
  --type '=1 + 1\nt = {10, name = "lantern"}\nt\n@20' --type ':use hello.lua\n=tarvik ~= nil\n@30' \
  --type 'string.for\t@40' \
  --screen-dump "$console/screen.txt" --screenshot "45:$root/build/console-demo.png" | grep 'Console' || true
echo
echo "== What the console drew in frame 45 (from $console/screen.txt) =="
grep '^45 text' "$console/screen.txt" | cut -d' ' -f10- || true
echo
echo "== The picture of that frame: $root/build/console-demo.png =="
