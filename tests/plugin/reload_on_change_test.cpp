// Reload on save: scripts whose file changed are reloaded, new files start,
// deleted ones keep running; all on the tick count, one look per 500 ms, and
// each change acted on once a look finds it as the look before left it.
// The edits are made by a script between frames, so that the runner's clock,
// not the wall clock, decides when they are seen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "game_folder.h"

namespace {

namespace fs = std::filesystem;

// Edits the folder during its OnTick of frames 3, 7 and 15 (frame 0 is the
// first), and prints the frame number first, so the log shows in which frame
// each reload happened.
constexpr const char* kEditor = R"(
local frame = -1
local function write(name, text)
  local file = assert(io.open('./Tarvik/Scripts/' .. name, 'w'))
  file:write(text)
  file:close()
end
return { OnTick = function()
  frame = frame + 1
  print('editor frame ' .. frame)
  if frame == 3 then
    write('b.lua', "print('b chunk 2') return { OnLoad = function() print('b version 2') end, OnTick = function() print('b ticking') end }")
    print('editor changed b')
  elseif frame == 7 then
    write('c.lua', "return { OnLoad = function() print('c started') end }")
    print('editor added c')
  elseif frame == 15 then
    assert(os.remove('./Tarvik/Scripts/b.lua'))
    print('editor removed b')
  end
end }
)";

constexpr const char* kFirstB = "return { OnLoad = function() print('b version 1') end }";

// The files the test wrote carry an old time, so that a change made a few
// milliseconds later is told apart from them whatever the file system's clock
// resolution.
void AgeFiles(const GameFolder& game) {
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* relative : {"Tarvik/Scripts/a_editor.lua", "Tarvik/Scripts/b.lua", "Tarvik/Scripts"}) {
    fs::last_write_time(fs::path(game.Path()) / relative, old);
  }
}

void PrepareEditedGame(const GameFolder& game, const std::string& settings) {
  if (!settings.empty()) game.Write("Tarvik/Settings.json", settings);
  game.Write("Tarvik/Natives.json", "{}");
  game.Script("a_editor.lua", kEditor);
  game.Script("b.lua", kFirstB);
  AgeFiles(game);
}

TEST(ReloadOnChange, ChangedFileReloadsOnceSettledAndNewFileStarts) {
  GameFolder game;
  PrepareEditedGame(game, R"({"reload_on_change": true})");
  // 100 ms per frame: the first look is in frame 0, then frames 5, 10, 15, ...
  RunResult run = game.Run({"--frames", "25", "--frame-ms", "100"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  int changed = run.Find("editor changed b");
  int reloading = run.Find(PluginPath("Scripts/b.lua") + " changed, reloading");
  ASSERT_GE(changed, 0) << run.output;
  EXPECT_EQ(run.Count("changed, reloading"), 1) << run.output;
  EXPECT_EQ(reloading, run.Find("editor frame 9") + 1)
      << "seen at the look of frame 5, settled at the look of frame 10: " << run.output;
  EXPECT_EQ(run.Find("b chunk 2"), reloading + 1);
  EXPECT_EQ(run.Find("b version 2"), reloading + 2) << "reloaded as Reload does: chunk, then OnLoad";
  EXPECT_EQ(run.Find("editor frame 10"), reloading + 4) << run.output;

  int added = run.Find("editor added c");
  int scan = run.Find("Searching for new scripts...", added);
  ASSERT_GE(added, 0);
  EXPECT_GT(scan, run.Find("editor frame 14")) << "the folder changed, then settled: scanned at the look of frame 15";
  EXPECT_LT(scan, run.Find("editor frame 15"));
  EXPECT_EQ(run.Find("c started"), scan + 1) << "OnLoad, then the loaded record: " << run.output;
  EXPECT_EQ(run.Count("c started"), 1);
  EXPECT_EQ(run.Count("b version"), 2) << "the scan leaves registered scripts alone";

  int removed = run.Find("editor removed b");
  ASSERT_GE(removed, 0);
  EXPECT_GE(run.Find("b ticking", removed + 1), 0) << "a deleted file's script keeps running";
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

TEST(ReloadOnChange, OffByDefaultAndWrittenToTheSettings) {
  for (const std::string& settings : {std::string(), std::string(R"({"reload_on_change": false})")}) {
    GameFolder game;
    PrepareEditedGame(game, settings);
    RunResult run = game.Run({"--frames", "25", "--frame-ms", "100"});
    ASSERT_GE(run.Find("editor added c"), 0) << run.output;
    EXPECT_EQ(run.Find("changed, reloading"), -1) << run.output;
    EXPECT_EQ(run.Find("b version 2"), -1);
    EXPECT_EQ(run.Find("c started"), -1);
    EXPECT_EQ(run.Count("Searching for new scripts..."), 1);
    EXPECT_NE(game.Read("Tarvik/Settings.json").find("\"reload_on_change\": false"), std::string::npos)
        << game.Read("Tarvik/Settings.json");
  }
}

// An editor that writes in pieces, with looks between them: the half file
// never runs, and the whole one is loaded once, after a look that found it
// as the one before.
TEST(ReloadOnChange, FileWrittenInPiecesRunsOnlyWhole) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"reload_on_change": true})");
  game.Write("Tarvik/Natives.json", "{}");
  // Pieces in frames 4 and 7, around the look of frame 5.
  game.Script("a_editor.lua", R"(
local frame, file = -1, nil
return { OnTick = function()
  frame = frame + 1
  print('editor frame ' .. frame)
  if frame == 4 then
    file = assert(io.open('./Tarvik/Scripts/b.lua', 'w'))
    file:write("print('b top level') local t = { OnLoad = function() print('b version 2') end }\n")
    file:flush()
  elseif frame == 7 then
    file:write('return t\n')
    file:close()
  end
end })");
  game.Script("b.lua", kFirstB);
  AgeFiles(game);
  RunResult run = game.Run({"--frames", "18", "--frame-ms", "100"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count("changed, reloading"), 1) << run.output;
  EXPECT_EQ(run.Count("b top level"), 1) << run.output;
  EXPECT_EQ(run.Find(PluginPath("Scripts/b.lua") + " changed, reloading"), run.Find("editor frame 14") + 1)
      << "changed at the looks of frames 5 and 10, settled at 15: " << run.output;
  EXPECT_GE(run.Find("b version 2"), 0);
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

// A rename that changes only the letter case: on Windows the same file, so
// the script goes on alone; elsewhere another file, which starts. Wine takes
// such a rename made through it for one onto the same file, and does nothing:
// the test renames the file itself, while the editor script waits in frame 2.
TEST(ReloadOnChange, RenameOfTheLetterCaseOnly) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"reload_on_change": true})");
  game.Write("Tarvik/Natives.json", "{}");
  game.Script("a_editor.lua", R"(
local frame = -1
local request = './Tarvik/rename-request'
return { OnTick = function()
  frame = frame + 1
  if frame ~= 2 then return end
  assert(io.open(request, 'w')):close()
  local started = os.clock()
  while os.clock() - started < 3 do
    local pending = io.open(request)
    if not pending then print('editor saw b renamed') return end
    pending:close()
  end
end })");
  game.Script("b.lua", "print('b started') local n = 0 return { OnTick = function() n = n + 1 end }");
  AgeFiles(game);
  const fs::path scripts = fs::path(game.Path()) / "Tarvik/Scripts";
  const fs::path request = fs::path(game.Path()) / "Tarvik/rename-request";
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    for (int waited = 0; waited < 2000 && !done; ++waited) {
      if (fs::exists(request)) {
        fs::rename(scripts / "b.lua", scripts / "B.lua");
        fs::remove(request);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  RunResult run = game.Run({"--frames", "18", "--frame-ms", "100"});
  done = true;
  renamer.join();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int renamed = run.Find("editor saw b renamed");
  ASSERT_GE(renamed, 0) << run.output;
  ASSERT_TRUE(fs::exists(scripts / "B.lua"));
  EXPECT_GT(run.Find("Searching for new scripts...", renamed), renamed) << "the folder changed: " << run.output;
  EXPECT_EQ(run.Count("b started"), WindowsBuild() ? 1 : 2) << run.output;
  EXPECT_EQ(run.Find("B.lua loaded") >= 0, !WindowsBuild()) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

}  // namespace
