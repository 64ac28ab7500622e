#!/usr/bin/env python3
"""The players' zip under Wine as a player uses it: unpacked into a fresh game
folder that also holds the game's own ScriptHookRDR2.dll, a script run from
that folder as Tarvik\\tools\\tarvik-host.exe with its flags (a picture too),
and the stand-in host library nowhere but in Tarvik\\tools\\.

players_zip_test.py --zip Tarvik-VERSION.zip --version VERSION --prefix WINEPREFIX
"""
import argparse
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import struct
import unittest
import zipfile
import zlib

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine import WinePrefix  # noqa: E402

RUNNER = "Tarvik\\tools\\tarvik-host.exe"
PLAYER_PED_ID = "0x096275889B8E0EE0"
GET_ENTITY_HEALTH = "0x82368787EA73C0F7"
GET_ENTITY_COORDS = "0xA86D5F069399F44D"

SCRIPT = """
local ped = PLAYER:PLAYER_PED_ID()
print("ped " .. tostring(ped) .. " health " .. ENTITY:GET_ENTITY_HEALTH(ped) ..
      " at " .. tostring(ENTITY:GET_ENTITY_COORDS(ped, true, false)))
return { OnTick = function() PLAYER:PLAYER_PED_ID() end }
"""

options = None
wine = None


def setUpModule():
    global wine
    wine = WinePrefix(options.prefix)


def tearDownModule():
    wine.close()


def read_png(path):
    """The width, height and rows of an 8-bit RGB PNG picture without filtering, as the runner writes them."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG picture")
    position, compressed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if struct.unpack(">I", data[position + 8 + length:position + 12 + length])[0] != zlib.crc32(kind + body):
            raise ValueError("bad checksum of " + kind.decode())
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 2):
                raise ValueError("not 8-bit RGB")
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    raw = zlib.decompress(compressed)
    stride = 3 * width + 1
    rows = [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]
    if any(raw[y * stride] != 0 for y in range(height)):
        raise ValueError("filtered rows")
    return width, height, rows


def version_strings(binary):
    """The fixed file version and the strings of a PE file's version resource, as Explorer shows them."""
    signature = binary.find(struct.pack("<I", 0xFEEF04BD))
    if signature < 0:
        raise ValueError("no version resource")
    file_ms, file_ls, product_ms, product_ls = struct.unpack("<4I", binary[signature + 8:signature + 24])
    strings = {
        "file version": "%d.%d.%d.%d" % (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
        "product version": "%d.%d.%d.%d" % (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16,
                                            product_ls & 0xFFFF),
    }
    for key in ("FileDescription", "FileVersion", "ProductName", "ProductVersion", "OriginalFilename"):
        at = binary.find((key + "\0").encode("utf-16-le"), signature)
        if at < 0:
            continue
        at += 2 * (len(key) + 1)
        while binary[at:at + 2] == b"\0\0":  # the padding to the value
            at += 2
        end = at
        while binary[end:end + 2] != b"\0\0":
            end += 2
        strings[key] = binary[at:end].decode("utf-16-le")
    return strings


def native_count(database):
    return sum(len(natives) for natives in json.loads(database).values())


def lines_of(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read().splitlines()


class GameFolder:
    """A fresh folder with the zip's content, as a player unpacks it into the game's folder."""

    def __init__(self, folder=None):
        self.root = tempfile.mkdtemp(prefix="tarvik-zip-game-")
        self.path = self.root if folder is None else os.path.join(self.root, folder)
        os.makedirs(self.path, exist_ok=True)
        with zipfile.ZipFile(options.zip) as archive:
            archive.extractall(self.path)
        # The game's own host sits in the game folder: a file the Windows loader
        # cannot load, so that a run fails if the runner or the plugin takes it.
        with open(os.path.join(self.path, "ScriptHookRDR2.dll"), "wb") as real_host:
            real_host.write(b"the game's ScriptHookRDR2.dll, which the runner must not load\n")

    def write(self, relative, content):
        path = os.path.join(self.path, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(content)

    def run(self, *arguments, cwd=None):
        """Runs the zip's tarvik-host.exe as Tarvik\\tools\\tarvik-host.exe from the game
        folder (or from cwd below it); returns (exit code, output lines)."""
        folder = os.path.join(self.path, cwd) if cwd else self.path
        program = RUNNER if cwd is None else os.path.join(self.path, "Tarvik", "tools", "tarvik-host.exe")
        done = subprocess.run(["wine", program] + list(arguments), cwd=folder, env=wine.env, timeout=120,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace").splitlines()

    def close(self):
        shutil.rmtree(self.root)


class Content(unittest.TestCase):
    def test_tools_folder_holds_the_runner_and_the_only_stand_in_host(self):
        with zipfile.ZipFile(options.zip) as archive:
            names = archive.namelist()
        self.assertIn("Tarvik/tools/tarvik-host.exe", names)
        hosts = [name for name in names if name.lower().endswith("scripthookrdr2.dll")]
        self.assertEqual(hosts, ["Tarvik/tools/ScriptHookRDR2.dll"])
        # The plugin's own files stay where the game loads them.
        for name in ("Tarvik.asi", "lua51.dll", "libcurl-x64.dll"):
            self.assertIn(name, names)
        self.assertFalse([name for name in names if name.startswith("Tarvik/tools/") and name.endswith(".asi")])

    def test_log_settings_ship_as_the_default_file_only(self):
        with zipfile.ZipFile(options.zip) as archive:
            names = archive.namelist()
            settings = archive.read("Tarvik/Log.default.conf").decode("utf-8")
            readme = archive.read("Tarvik README.txt").decode("utf-8")
        # An update unpacked over the game folder never replaces the player's Log.conf.
        self.assertNotIn("Tarvik/Log.conf", names)
        self.assertIn('FILENAME = "Tarvik/Tarvik.log"', settings)
        self.assertIn("MAX_LOG_FILE_SIZE = 2097152", settings)
        self.assertIn("\r\n", settings, "Windows line endings, for Notepad")
        self.assertIn("Tarvik\\Log.default.conf", readme)
        self.assertIn("never your Log.conf", readme)

    def test_name_readme_and_files_carry_the_version(self):
        self.assertEqual(os.path.basename(options.zip), "Tarvik-%s.zip" % options.version)
        with zipfile.ZipFile(options.zip) as archive:
            readme = archive.read("Tarvik README.txt").decode("utf-8").splitlines()
            plugin = version_strings(archive.read("Tarvik.asi"))
            runtime = version_strings(archive.read("lua51.dll"))
            runner = version_strings(archive.read("Tarvik/tools/tarvik-host.exe"))
        self.assertTrue(readme[0].startswith("Tarvik %s - " % options.version), readme[0])
        self.assertEqual(readme[1], "https://github.com/tarvik-dev/tarvik")
        numbers = options.version + ".0"
        self.assertEqual(plugin, {
            "file version": numbers, "product version": numbers,
            "FileDescription": "Tarvik, Lua scripts for Red Dead Redemption 2",
            "FileVersion": options.version, "ProductName": "Tarvik", "ProductVersion": options.version,
            "OriginalFilename": "Tarvik.asi"})
        # LuaJIT's own version as the file's, Tarvik's as the product's.
        self.assertEqual((runtime["file version"], runtime["FileVersion"]), ("2.1.0.0", "2.1.0"))
        self.assertEqual((runtime["product version"], runtime["ProductName"], runtime["ProductVersion"]),
                         (numbers, "Tarvik", options.version))
        self.assertIn("LuaJIT 2.1", runtime["FileDescription"])
        self.assertEqual(runtime["OriginalFilename"], "lua51.dll")
        self.assertEqual(runner, {
            "file version": numbers, "product version": numbers,
            "FileDescription": "Tarvik's runner: scripts without the game",
            "FileVersion": options.version, "ProductName": "Tarvik", "ProductVersion": options.version,
            "OriginalFilename": "tarvik-host.exe"})

    def test_vscode_extension_beside_the_sdk(self):
        vsix_name = "Tarvik/vscode/tarvik-debug-%s.vsix" % options.version
        with zipfile.ZipFile(options.zip) as archive:
            self.assertIn(vsix_name, archive.namelist())
            vsix = zipfile.ZipFile(io.BytesIO(archive.read(vsix_name)))
        names = vsix.namelist()
        for name in ("extension/package.json", "extension/extension.js", "extension/session.js",
                     "extension/launch.json", "extension.vsixmanifest"):
            self.assertIn(name, names)
        manifest = json.loads(vsix.read("extension/package.json"))
        self.assertEqual(manifest["version"], options.version)
        self.assertEqual([entry["type"] for entry in manifest["contributes"]["debuggers"]], ["tarvik"])
        self.assertEqual(manifest["main"], "./extension.js")

    def test_full_native_database(self):
        with zipfile.ZipFile(options.zip) as archive:
            self.assertGreater(native_count(archive.read("Tarvik/Natives.json")), 7000)

    def test_removing_names_every_top_level_file(self):
        with zipfile.ZipFile(options.zip) as archive:
            names = archive.namelist()
            readme = archive.read("Tarvik README.txt").decode("utf-8").replace("\r\n", "\n")
        removing = readme[readme.index("Removing\n"):].replace("\n", " ")
        top_level = {name.split("/")[0] for name in names}
        self.assertIn("Tarvik README.txt", top_level)
        for name in sorted(top_level):
            self.assertIn(name, removing)

    def test_folder_list_lines_up(self):
        with zipfile.ZipFile(options.zip) as archive:
            readme = archive.read("Tarvik README.txt").decode("utf-8").splitlines()
        start = readme.index("  Tarvik.asi           the plugin")
        rows = readme[start:readme.index("", start)]
        # Every row's description (or its continuation) starts in the same column.
        # A name too long for its column stands alone, its description on the next row.
        def description_column(row):
            if row.startswith("   "):
                return len(row) - len(row.lstrip(" "))
            gap = row.find("  ", 2)
            return None if gap < 0 else len(row) - len(row[gap:].lstrip(" "))
        self.assertEqual({description_column(row) for row in rows} - {None}, {23}, rows)

    def test_readme_says_which_file_the_libcurl_error_means(self):
        with zipfile.ZipFile(options.zip) as archive:
            readme = archive.read("Tarvik README.txt").decode("utf-8").replace("\r\n", " ").replace("  ", " ")
        at = readme.index('"Error: libcurl.dll not found!"')
        self.assertIn("libcurl-x64.dll this archive ships", readme[at:at + 120])

    def test_readme_covers_what_a_player_needs(self):
        with zipfile.ZipFile(options.zip) as archive:
            readme = " ".join(archive.read("Tarvik README.txt").decode("utf-8").split())
        for phrase in (
                "ScriptHookRDR2, Alexander Blade's script hook for Red Dead Redemption 2, which is not in this "
                "archive: install it first",
                'Windows\' "Extract All" proposes a new folder named after the archive',
                "Numpad 8, Numpad 2 up, down or Ctrl+Up, Ctrl+Down", "Numpad 5 select or Ctrl+Enter",
                "Numpad 0 back or Backspace", "(Fn+F7)",
                "Definitions\\ descriptions of every native", "Data\\ what scripts save with tarvik.save",
                "Profiles\\ the reports", "a mod unpacked into a folder of its own", "Save scripts as UTF-8",
                "When the game's folder cannot be written", "C:\\Program Files",
                "Tarvik\\Settings.json is written at the first start", "The log is on from the first start",
                "Writing a script", "https://github.com/tarvik-dev/tarvik/issues"):
            self.assertIn(phrase, readme)
        self.assertNotIn("which Tarvik writes when the game ends", readme)
        self.assertNotIn("whatever log you asked for", readme)

    def test_licences_of_the_shipped_libraries(self):
        expected = {"LuaJIT.txt": "LuaJIT", "libcurl.txt": "curl", "zlib.txt": "zlib",
                    "easylogging++.txt": "easylogging", "nlohmann-json.txt": "nlohmann",
                    "mingw-w64-runtime.txt": "winpthreads"}
        with zipfile.ZipFile(options.zip) as archive:
            names = [name for name in archive.namelist() if name.startswith("Tarvik/licenses/") and name[-1] != "/"]
            texts = {name.split("/")[-1]: archive.read(name).decode("utf-8", "replace") for name in names}
            readme = " ".join(archive.read("Tarvik README.txt").decode("utf-8").split())
        self.assertEqual(sorted(texts), sorted(expected))
        for name, library in expected.items():
            self.assertIn(library.lower(), texts[name].lower(), name)
            self.assertIn("Copyright", texts[name], name)
            self.assertIn("\r\n", texts[name], "Windows line endings, for Notepad")
        self.assertIn("Tarvik\\licenses\\ the licences of LuaJIT, libcurl, zlib, easylogging++, JSON for Modern C++ "
                      "and the mingw-w64 runtime", readme)

    def test_readme_tells_how_to_run_it(self):
        with zipfile.ZipFile(options.zip) as archive:
            readme = archive.read("Tarvik README.txt").decode("utf-8")
        self.assertIn("Trying scripts without the game", readme)
        self.assertIn("Tarvik\\tools\\tarvik-host.exe --frames", readme)
        self.assertIn("--native-result", readme)
        self.assertIn("--trace-natives", readme)


class RunFromTheGameFolder(unittest.TestCase):
    def setUp(self):
        self.game = GameFolder()

    def tearDown(self):
        self.game.close()

    def test_script_with_mock_results_and_a_native_trace(self):
        self.game.write("Tarvik/Scripts/try.lua", SCRIPT)
        code, lines = self.game.run("--frames", "3", "--native-result", PLAYER_PED_ID + "=42",
                                    "--native-result", GET_ENTITY_HEALTH + "=250",
                                    "--native-result", GET_ENTITY_COORDS + "=vec:1.5,-2,3",
                                    "--trace-natives", "calls.txt")
        output = "\n".join(lines)
        self.assertEqual(code, 0, output)
        self.assertIn("ped Ped: 42 health 250 at Vector3: 1.500, -2.000, 3.000", output)
        self.assertNotIn("ERROR", output)
        trace = lines_of(os.path.join(self.game.path, "calls.txt"))
        self.assertEqual(trace[:3], [
            "0 " + PLAYER_PED_ID,
            "0 %s 0x000000000000002a" % GET_ENTITY_HEALTH,
            "0 %s 0x000000000000002a 0x0000000000000001 0x0000000000000000" % GET_ENTITY_COORDS,
        ])
        # One OnTick call a frame, each with its frame's number.
        self.assertEqual([line for line in trace[3:] if line.endswith(PLAYER_PED_ID)],
                         ["%d %s" % (frame, PLAYER_PED_ID) for frame in range(3)])
        # The plugin wrote its settings into the game folder's Tarvik folder.
        self.assertTrue(os.path.exists(os.path.join(self.game.path, "Tarvik", "Settings.json")))

    def test_log_file_by_default_and_an_update_keeps_the_players_log_conf(self):
        self.game.write("Tarvik/Scripts/try.lua", "return {}")
        code, lines = self.game.run("--frames", "2", "--game-version", "10")
        self.assertEqual(code, 0, lines)
        log = lines_of(os.path.join(self.game.path, "Tarvik", "Tarvik.log"))
        record = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO "
        self.assertRegex(log[0], "^" + record + "Logger initialized$")
        self.assertRegex(log[1], "^" + record + r"Tarvik v0\.2\.0, game version 10 \(build 1436\.31\)$")
        self.assertTrue([line for line in log if re.search(record + r"[1-9]\d* natives loaded$", line)], log)
        self.assertTrue([line for line in log if re.search(record + "1 scripts found, 1 running$", line)], log)
        self.assertIn("Logger initialized", "\n".join(lines), "the console shows the records too")

        mine = '* GLOBAL:\n    FORMAT = "%level %msg"\n    TO_FILE = true\n    FILENAME = "Tarvik/mine.log"\n'
        self.game.write("Tarvik/Log.conf", mine)
        with zipfile.ZipFile(options.zip) as archive:
            archive.extractall(self.game.path)  # the update
        with open(os.path.join(self.game.path, "Tarvik", "Log.conf"), encoding="utf-8") as kept:
            self.assertEqual(kept.read(), mine)
        code, lines = self.game.run("--frames", "1")
        self.assertEqual(code, 0, lines)
        self.assertIn("INFO Logger initialized", lines_of(os.path.join(self.game.path, "Tarvik", "mine.log")))

    def test_help_names_the_default_plugin(self):
        code, lines = self.game.run("--help")
        self.assertEqual(code, 0, lines)
        self.assertIn("(default: Tarvik.asi in the current folder)", "\n".join(lines))

    def test_run_from_elsewhere_says_where_to_run_it(self):
        code, lines = self.game.run("--frames", "1", cwd="Tarvik")
        self.assertEqual(code, 1, lines)
        self.assertIn("run tarvik-host from the game folder", "\n".join(lines))

    def test_screenshot_of_the_menu(self):
        code, lines = self.game.run("--frames", "6", "--press", "118@2", "--screenshot", "5:menu.png")
        self.assertEqual(code, 0, lines)
        picture = os.path.join(self.game.path, "menu.png")
        width, height, rows = read_png(picture)
        self.assertEqual((width, height), (1920, 1080))
        # Compressed: a picture a player can send, not 6 MB of raw pixels.
        self.assertLess(os.path.getsize(picture), 500 * 1024)
        # The menu's black title at the top left (x 0 to 422, y 54 to 119), the background right of it.
        self.assertEqual(rows[100][3 * 300:3 * 300 + 3], bytes([0, 0, 0]))
        self.assertEqual(rows[100][3 * 600:3 * 600 + 3], bytes([92, 100, 108]))

# A game folder whose name the ANSI code page cannot spell.
UNUSUAL_FOLDER = "Spiele \u65e5\u672c \u0401\u0436 caf\u00e9"

SAVING_SCRIPT = """
local last = tarvik.load()
if last == nil then print("saved " .. tostring(tarvik.save({n = 1}))) else print("loaded n = " .. last.n) end
return {}
"""


class UnusualGameFolder(unittest.TestCase):
    """The zip unpacked into a folder outside the ANSI code page: the runner, the plugin and its files work there."""

    def setUp(self):
        self.game = GameFolder(UNUSUAL_FOLDER)

    def tearDown(self):
        self.game.close()

    def test_scripts_run_and_their_data_comes_back(self):
        self.game.write("Tarvik/Scripts/caf\u00e9.lua", SAVING_SCRIPT)
        code, lines = self.game.run("--frames", "1")
        self.assertEqual(code, 0, lines)
        self.assertIn("saved true", "\n".join(lines))
        self.assertTrue(os.path.exists(os.path.join(self.game.path, "Tarvik", "Data", "caf\u00e9.lua.json")))
        # The second run names the plugin by its full path, which passes the folder's name as an argument.
        plugin = "Z:" + os.path.join(self.game.path, "Tarvik.asi").replace("/", "\\")
        code, lines = self.game.run("--frames", "1", "--plugin", plugin)
        self.assertEqual(code, 0, lines)
        self.assertIn("loaded n = 1", "\n".join(lines))
        self.assertTrue(os.path.exists(os.path.join(self.game.path, "Tarvik", "Settings.json")))

    def test_a_foreign_lua51_is_named_by_its_full_path(self):
        # The stand-in without Tarvik's build marker, which the Windows build keeps beside the zip.
        stand_in = os.path.join(os.path.dirname(os.path.abspath(options.zip)), "test-libs", "lua51.dll")
        if not os.path.exists(stand_in):
            self.skipTest("no stand-in lua51.dll beside the zip")
        shutil.copy(stand_in, os.path.join(self.game.path, "lua51.dll"))
        code, lines = self.game.run("--frames", "1")
        self.assertEqual(code, 0, lines)
        errors = [line for line in lines if "ERROR" in line]
        self.assertEqual(len(errors), 1, lines)
        self.assertIn(UNUSUAL_FOLDER + "\\lua51.dll", errors[0])
        self.assertIn("reinstall Tarvik's lua51.dll", errors[0])

    def test_a_missing_lua51_is_named(self):
        os.remove(os.path.join(self.game.path, "lua51.dll"))
        code, lines = self.game.run("--frames", "1")
        self.assertEqual(code, 1, lines)
        self.assertIn("tarvik-host: cannot load Tarvik.asi: lua51.dll was not found beside Tarvik.asi (error 126)",
                      lines)


# A native module as a Windows author writes one: the Lua API, the auxiliary
# library and LuaJIT's own header, built by the kit alone.
MODULE_SOURCE = r"""
#include <lua.h>
#include <lauxlib.h>
#include <luajit.h>

static int add(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
  return 1;
}

static const luaL_Reg functions[] = {{"add", add}, {NULL, NULL}};

__declspec(dllexport) int luaopen_NAME(lua_State* L) {
  luaL_register(L, "NAME", functions);
  lua_pushstring(L, LUAJIT_VERSION);
  lua_setfield(L, -2, "jit");
  return 1;
}
"""


class NativeModuleKit(unittest.TestCase):
    """Tarvik\\sdk\\ from the unpacked zip, and nothing else, builds a module that loads under Wine."""

    def setUp(self):
        self.game = GameFolder()
        self.sdk = os.path.join(self.game.path, "Tarvik", "sdk")
        self.work = tempfile.mkdtemp(prefix="tarvik-kit-")

    def tearDown(self):
        self.game.close()
        shutil.rmtree(self.work)

    def build(self, name, import_library):
        source = os.path.join(self.work, name + ".c")
        with open(source, "w") as file:
            file.write(MODULE_SOURCE.replace("NAME", name))
        output = os.path.join(self.game.path, "Tarvik", "Libs", "C", name + ".dll")
        subprocess.run([COMPILER, "-shared", "-O2", "-Wall", "-Werror", "-I", os.path.join(self.sdk, "include"),
                        "-o", output, source, import_library], check=True, timeout=120)

    def test_kit_content(self):
        self.assertEqual(sorted(os.listdir(os.path.join(self.sdk, "include"))),
                         ["lauxlib.h", "lua.h", "lua.hpp", "luaconf.h", "luajit.h", "lualib.h"])
        with open(os.path.join(self.sdk, "lib", "lua51.def"), encoding="ascii") as file:
            definitions = [line.strip() for line in file if not line.startswith(";")]
        self.assertEqual(definitions[:2], ["LIBRARY lua51.dll", "EXPORTS"])
        for name in ("lua_pushinteger", "luaL_checkinteger", "luaL_register", "luaL_newstate", "luaJIT_setmode"):
            self.assertIn(name, definitions)
        # The readme shows both ways and the warning about C runtimes.
        with zipfile.ZipFile(options.zip) as archive:
            readme = archive.read("Tarvik README.txt").decode("utf-8").replace("\r\n", "\n")
        self.assertIn("Tarvik\\sdk\\ holds what building a native module needs", readme)
        section = readme[readme.index("Building a native module\n"):readme.index("Removing\n")]
        self.assertIn("x86_64-w64-mingw32-gcc -shared", section)
        self.assertIn("lib /def:Tarvik\\sdk\\lib\\lua51.def /machine:x64", section)
        self.assertIn("must not pass a FILE* across", " ".join(section.split()))

    def test_module_built_with_the_kit_loads_in_a_script(self):
        # The compiler's own folders hold no Lua headers: the kit's are the ones used.
        probe = subprocess.run([COMPILER, "-E", "-x", "c", "-"], input=b"#include <lua.h>\n",
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertNotEqual(probe.returncode, 0)
        # The ways of the readme: the shipped import library, lua51.dll itself,
        # and an import library made from lua51.def (dlltool standing in for
        # Microsoft's lib /def).
        made = os.path.join(self.work, "lua51-from-def.lib")
        subprocess.run([DLLTOOL, "-d", os.path.join(self.sdk, "lib", "lua51.def"), "-l", made], check=True)
        self.build("kit_shipped", os.path.join(self.sdk, "lib", "liblua51.dll.a"))
        self.build("kit_dll", os.path.join(self.game.path, "lua51.dll"))
        self.build("kit_from_def", made)
        self.game.write("Tarvik/Scripts/kit.lua", """
for _, name in ipairs({"kit_shipped", "kit_dll", "kit_from_def"}) do
  local kit = require(name)
  print(name .. " adds " .. kit.add(2, 40) .. " on " .. kit.jit)
end
return {}
""")
        code, lines = self.game.run("--frames", "1")
        output = "\n".join(lines)
        self.assertEqual(code, 0, output)
        for name in ("kit_shipped", "kit_dll", "kit_from_def"):
            self.assertIn(name + " adds 42 on LuaJIT 2.1", output)
        self.assertNotIn("ERROR", output)


# A C++ module as mingw builds it by default: it imports libstdc++-6.dll and
# libgcc_s_seh-1.dll, which players do not have.
CPP_MODULE_SOURCE = r"""
#include <string>
#include <lua.hpp>

static int greet(lua_State* L) {
  std::string text = std::string("hello, ") + luaL_optstring(L, 1, "world") + " from C++";
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

extern "C" __declspec(dllexport) int luaopen_hello(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, greet);
  lua_setfield(L, -2, "greet");
  return 1;
}
"""

HELLO_SCRIPT = """
local ok, hello = pcall(require, "hello")
if ok then print(hello.greet("Arthur")) else print("require failed: " .. hello) end
return {}
"""


class NativeModuleKitReadme(unittest.TestCase):
    """Tarvik\\sdk\\README.txt: its example and its commands, taken as they are written, build modules that load."""

    def setUp(self):
        self.game = GameFolder()
        with open(os.path.join(self.game.path, "Tarvik", "sdk", "README.txt"), encoding="ascii", newline="") as file:
            self.readme = file.read()
        self.game.write("Tarvik/Scripts/hello.lua", HELLO_SCRIPT)

    def tearDown(self):
        self.game.close()

    def command(self, compiler):
        """The readme's command line that starts with compiler, with paths as Linux writes them."""
        lines = [line for line in self.readme.split("\r\n") if line.startswith(compiler + " ")]
        self.assertEqual(len(lines), 1, compiler)
        return lines[0].replace("\\", "/").split()

    def build(self, words, source, text):
        with open(os.path.join(self.game.path, source), "w") as file:
            file.write(text)
        subprocess.run(words, cwd=self.game.path, check=True, timeout=120)

    def imports(self):
        dump = subprocess.run([OBJDUMP, "-p", os.path.join(self.game.path, "Tarvik", "Libs", "C", "hello.dll")],
                              check=True, stdout=subprocess.PIPE).stdout.decode()
        return re.findall(r"DLL Name: (\S+)", dump)

    def run_hello(self):
        code, lines = self.game.run("--frames", "1")
        output = "\n".join(lines)
        self.assertEqual(code, 0, output)
        return output

    def test_windows_line_endings_and_both_compilers(self):
        self.assertIn("\r\n", self.readme)
        self.assertNotIn("\n", self.readme.replace("\r\n", ""))
        self.assertIn("lib /def:Tarvik\\sdk\\lib\\lua51.def /machine:x64 /out:lua51.lib", self.readme)
        self.assertIn("cl /LD /O2 /MT /I Tarvik\\sdk\\include hello.c lua51.lib", self.readme)
        self.assertIn("Link the C++ runtime statically", self.readme)

    def test_the_example_builds_with_the_kit_alone_and_loads(self):
        start = self.readme.index("--- hello.c ---\r\n") + len("--- hello.c ---\r\n")
        example = self.readme[start:self.readme.index("--- end of hello.c ---")].replace("\r\n", "\n")
        self.build(self.command("x86_64-w64-mingw32-gcc"), "hello.c", example)
        self.assertIn("hello, Arthur", self.run_hello())

    def test_a_cpp_module_built_as_advised_needs_no_runtime_library(self):
        self.build(self.command("x86_64-w64-mingw32-g++"), "hello.cpp", CPP_MODULE_SOURCE)
        self.assertFalse([name for name in self.imports() if name.startswith(("libstdc++", "libgcc", "libwinpthread"))])
        self.assertIn("hello, Arthur from C++", self.run_hello())

    def test_a_cpp_module_with_mingw_defaults_names_the_missing_runtime_then_loads_beside_it(self):
        words = [word for word in self.command("x86_64-w64-mingw32-g++") if word != "-static"]
        self.build(words, "hello.cpp", CPP_MODULE_SOURCE)
        needed = [name for name in self.imports() if name.startswith(("libstdc++", "libgcc"))]
        self.assertTrue(needed)
        output = self.run_hello()
        self.assertIn("require failed: error loading module 'hello' from file '.\\Tarvik\\Libs\\C\\hello.dll':",
                      output)
        self.assertRegex(output, r"a library it needs is missing, (libstdc\+\+-6|libgcc_s_seh-1|libwinpthread-1)\.dll")
        runtime = os.path.dirname(subprocess.run(["x86_64-w64-mingw32-g++", "-print-file-name=libstdc++-6.dll"],
                                                 check=True, stdout=subprocess.PIPE).stdout.decode().strip())
        for name in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
            found = os.path.join(runtime, name)
            if not os.path.exists(found):
                found = os.path.join("/usr/x86_64-w64-mingw32/lib", name)
            shutil.copy(found, os.path.join(self.game.path, "Tarvik", "Libs", "C", name))
        self.assertIn("hello, Arthur from C++", self.run_hello())


# What Explorer's properties read: the version resource through the system's
# version functions, for each file named on the command line.
VERSION_PROBE_SOURCE = r"""
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static void show(const void* block, const wchar_t* key) {
  wchar_t path[128];
  wchar_t* value = NULL;
  UINT length = 0;
  swprintf(path, 128, L"\\StringFileInfo\\040904b0\\%ls", key);
  if (VerQueryValueW(block, path, (void**)&value, &length) && length > 0) {
    char text[512];
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, NULL, NULL);
    printf("%ls=%s\n", key, text);
  }
}

int wmain(int count, wchar_t** names) {
  for (int i = 1; i < count; ++i) {
    DWORD size = GetFileVersionInfoSizeW(names[i], NULL);
    void* block = size ? malloc(size) : NULL;
    if (!block || !GetFileVersionInfoW(names[i], 0, size, block)) {
      printf("%ls: no version information\n", names[i]);
      return 1;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    VerQueryValueW(block, L"\\", (void**)&fixed, &length);
    printf("%ls\nfile=%u.%u.%u.%u\n", names[i], HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    show(block, L"FileDescription");
    show(block, L"FileVersion");
    show(block, L"ProductName");
    show(block, L"ProductVersion");
    free(block);
  }
  return 0;
}
"""


class VersionShownByWindows(unittest.TestCase):
    def test_the_system_reads_the_versions_of_the_unpacked_files(self):
        game = GameFolder()
        work = tempfile.mkdtemp(prefix="tarvik-version-probe-")
        try:
            source = os.path.join(work, "version_probe.c")
            with open(source, "w") as file:
                file.write(VERSION_PROBE_SOURCE)
            probe = os.path.join(game.path, "version_probe.exe")
            subprocess.run([COMPILER, "-municode", "-O2", "-o", probe, source, "-lversion"], check=True, timeout=120)
            done = subprocess.run(["wine", "version_probe.exe", "Tarvik.asi", "lua51.dll", RUNNER], cwd=game.path,
                                  env=wine.env, timeout=120, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            lines = done.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()
        finally:
            game.close()
            shutil.rmtree(work)
        self.assertEqual(done.returncode, 0, lines)
        v = options.version
        self.assertEqual(lines, [
            "Tarvik.asi", "file=%s.0" % v, "FileDescription=Tarvik, Lua scripts for Red Dead Redemption 2",
            "FileVersion=" + v, "ProductName=Tarvik", "ProductVersion=" + v,
            "lua51.dll", "file=2.1.0.0", "FileDescription=LuaJIT 2.1.0-beta3, the Lua runtime of Tarvik",
            "FileVersion=2.1.0", "ProductName=Tarvik", "ProductVersion=" + v,
            RUNNER, "file=%s.0" % v, "FileDescription=Tarvik's runner: scripts without the game",
            "FileVersion=" + v, "ProductName=Tarvik", "ProductVersion=" + v])


COMPILER = shutil.which("x86_64-w64-mingw32-gcc")
DLLTOOL = shutil.which("x86_64-w64-mingw32-dlltool")
OBJDUMP = shutil.which("x86_64-w64-mingw32-objdump")

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--version", required=True, help="the release version the zip's name and files carry")
    parser.add_argument("--prefix", help="an existing Wine prefix to run in (default: a fresh one)")
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
