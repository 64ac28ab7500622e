// The scripts folder as the platform lists it: which names are scripts, the
// order in which they load (the listing's) and tick (the registry's), and
// names in any script, kept in UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "fifo_watchdog.h"

#include <filesystem>

#include "game_folder.h"

namespace {

// A script that reports its loading and its first tick under its own name.
std::string Reporting(const std::string& name) {
  return "print('load " + name + "') local ticked = false\n"
         "return { OnTick = function() if not ticked then ticked = true print('tick " + name + "') end end }";
}

TEST(ScriptsFolder, OnlyNamesEndingInLuaAreScriptsInAnyLetterCase) {
  GameFolder game;
  // On Windows "*.lua" also matches x.luac and x.lua.bak through their 8.3 names.
  for (const char* name : {"a.lua", "FOO.LUA", "Mixed.Lua", "x.luac", "x.lua.bak", "notes.txt", "lua"}) {
    game.Script(name, Reporting(name));
  }
  RunResult run = game.Run({"--frames", "1"});
  for (const char* name : {"a.lua", "FOO.LUA", "Mixed.Lua"}) {
    EXPECT_EQ(run.Count(std::string("load ") + name), 1) << name << "\n" << run.output;
    EXPECT_GE(run.Find(PluginPath("Scripts/") + name + " loaded"), 0) << name;
  }
  for (const char* name : {"x.luac", "x.lua.bak", "notes.txt"}) {
    EXPECT_EQ(run.Find(name), -1) << name << "\n" << run.output;
  }
}

TEST(ScriptsFolder, ScriptsLoadInNtfsOrderAndTickInByteOrder) {
  GameFolder game;
  const char* names[] = {"b.lua", "_c.lua", "C.LUA", "A.lua"};
  for (const char* name : names) game.Script(name, Reporting(name));
  RunResult run = game.Run({"--frames", "1"});
  // NTFS compares names in upper case: '_' sorts after the letters. Wine
  // lists a Linux folder in the folder's own order, so only the Linux
  // build's listing can be checked against NTFS's.
  if (!WindowsBuild()) {
    int previous = -1;
    for (const char* name : {"A.lua", "b.lua", "C.LUA", "_c.lua"}) {
      int at = run.Find(std::string("load ") + name);
      EXPECT_GT(at, previous) << name << "\n" << run.output;
      previous = at;
    }
  }
  // The registry ticks by byte order, upper case first.
  int previous = -1;
  for (const char* name : {"A.lua", "C.LUA", "_c.lua", "b.lua"}) {
    int at = run.Find(std::string("tick ") + name);
    EXPECT_GT(at, previous) << name << "\n" << run.output;
    previous = at;
  }
}

// Names beyond a Western ANSI code page (the Wine prefix's is 1252) and one
// within it: each lists, loads under its own chunk name, fails with its own
// path, shows in the menu's script list, and is looked at for changes, all
// in UTF-8.
const char* const kWorldNames[] = {"caf\u00e9.lua", "\u65e5\u672c.lua", "\u041f\u0440\u0438\u0432\u0435\u0442.lua"};

TEST(ScriptsFolder, ScriptsNamedInAnyScriptLoadAndShowInUtf8) {
  GameFolder game;
  for (const char* name : kWorldNames) {
    game.Script(name, "print('load ' .. debug.getinfo(1, 'S').source)\n"
                      "return { OnTick = function() error('tick of " + std::string(name) + "') end }");
  }
  // F7 opens the menu, numpad 5 the scripts list; frame 9 draws it.
  RunResult run = game.Run({"--frames", "10", "--press", "118@2", "--press", "0x65@8", "--screen-dump", "screen.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string screen = game.Read("screen.txt");
  for (const std::string name : kWorldNames) {
    std::string path = PluginPath("Scripts/" + name);
    EXPECT_EQ(run.Count("load @" + path), 1) << name << "\n" << run.output;
    EXPECT_GE(run.Find(path + " loaded"), 0) << name;
    EXPECT_GE(run.Find(path + ":2: tick of " + name), 0) << name << "\n" << run.output;
    EXPECT_NE(screen.find(" " + name + "\n"), std::string::npos) << name << "\n" << screen;
  }
  EXPECT_EQ(run.Find("Invalid argument"), -1) << run.output;
}

// An editor script rewrites each of them at frame 3: through the wide
// functions by LuaJIT's FFI on Windows, where io.open takes ANSI names.
constexpr const char* kWorldEditor = R"lua(
local ffi = require('ffi')
local function write(name, text)
  local path = './Tarvik/Scripts/' .. name
  if ffi.os ~= 'Windows' then
    local file = assert(io.open(path, 'wb')) file:write(text) file:close() return
  end
  ffi.cdef[[
    int MultiByteToWideChar(unsigned int page, unsigned long flags, const char* text, int size, uint16_t* wide, int room);
    void* _wfopen(const uint16_t* name, const uint16_t* mode);
    size_t fwrite(const void* data, size_t size, size_t count, void* file);
    int fclose(void* file);
  ]]
  local function wide(text)
    local out = ffi.new('uint16_t[?]', #text + 1)
    assert(ffi.C.MultiByteToWideChar(65001, 0, text, -1, out, #text + 1) > 0)
    return out
  end
  local file = ffi.C._wfopen(wide(path), wide('wb'))
  assert(file ~= nil, 'cannot open ' .. path)
  ffi.C.fwrite(text, 1, #text, file)
  ffi.C.fclose(file)
end
local frame = -1
return { OnTick = function()
  frame = frame + 1
  if frame == 3 then
    for _, name in ipairs({NAMES}) do write(name, "print('second version of " .. name .. "') return {}") end
    print('editor changed them')
  end
end }
)lua";

TEST(ScriptsFolder, ScriptsNamedInAnyScriptReloadWhenChanged) {
  GameFolder game;
  std::string names;
  for (const char* name : kWorldNames) {
    game.Script(name, "return {}");
    names += std::string(names.empty() ? "" : ", ") + "'" + name + "'";
  }
  std::string editor = kWorldEditor;
  editor.replace(editor.find("{NAMES}"), 7, "{" + names + "}");
  game.Script("_editor.lua", editor);
  game.Write("Tarvik/Settings.json", R"({"reload_on_change": true})");
  game.Write("Tarvik/Natives.json", "{}");
  // Old times, so that the edit is told apart whatever the clock's resolution.
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string name : kWorldNames) {
    std::filesystem::last_write_time(std::filesystem::u8path(game.Path() + "/Tarvik/Scripts/" + name), old);
  }
  RunResult run = game.Run({"--frames", "12", "--frame-ms", "100"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_GE(run.Find("editor changed them"), 0) << run.output;
  for (const std::string name : kWorldNames) {
    int reloading = run.Find(PluginPath("Scripts/" + name) + " changed, reloading");
    EXPECT_GT(reloading, run.Find("editor changed them")) << name << "\n" << run.output;
    EXPECT_EQ(run.Find("second version of " + name), reloading + 1) << name;
  }
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

// A FIFO among the scripts, there at start or made while reload on change
// watches, is one ERROR naming it and never blocks the loader; the files
// read beside it keep what the file loader gave them: a byte-order mark and a
// "#!" line are skipped, and messages say "file:line:".
TEST(ScriptsFolder, ScriptThatIsNoRegularFileIsOneErrorAndNeverBlocks) {
  if (WindowsBuild()) GTEST_SKIP() << "Windows has no FIFOs in folders";
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"reload_on_change": true})");
  game.Write("Tarvik/Natives.json", "{}");
  game.Script("a_marked.lua", "\xEF\xBB\xBF#!/usr/bin/env luajit\nprint('marked ran') return {}");
  game.Script("b_faulty.lua", "return {\n  OnLoad = function() error('faulty load') end }");
  // Makes the second FIFO between the looks of frames 0 and 5.
  game.Script("c_maker.lua", R"(
local frame = 0
return { OnTick = function()
  frame = frame + 1
  if frame == 2 then assert(os.execute('mkfifo ./Tarvik/Scripts/late.lua') == 0) print('late FIFO made') end
  if frame == 12 then print('maker frame 12') end
end })");
  const std::string early = game.Path() + "/Tarvik/Scripts/early.lua";
  const std::string late = game.Path() + "/Tarvik/Scripts/late.lua";
  ASSERT_EQ(mkfifo(early.c_str(), 0644), 0);

  RunResult run;
  {
    FifoWatchdog earlyWatchdog(early, std::chrono::seconds(20));
    FifoWatchdog lateWatchdog(late, std::chrono::seconds(20));
    auto start = std::chrono::steady_clock::now();
    run = game.Run({"--frames", "14", "--frame-ms", "100"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "nothing blocks";
  }
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* name : {"early.lua", "late.lua"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run.Count(PluginPath("Scripts/") + name + " is a FIFO, not a regular file: it is not read"), 1)
        << run.output;
  }
  int made = run.Find("late FIFO made");
  ASSERT_GE(made, 0) << run.output;
  EXPECT_GT(run.Find("late.lua is a FIFO"), made);
  EXPECT_GE(run.Find("maker frame 12"), 0) << "the frames go on: " << run.output;
  EXPECT_GE(run.Find("marked ran"), 0) << run.output;
  EXPECT_GE(run.Find(PluginPath("Scripts/b_faulty.lua") + ":2: faulty load"), 0) << run.output;
  EXPECT_EQ(run.Count("ERROR"), 3) << run.output;
}

}  // namespace
