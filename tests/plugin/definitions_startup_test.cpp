// Editor definitions in the whole plugin: written at start-up after the
// database loads, left alone when it did not change, rewritten when it did;
// tarvik-host --write-definitions writes the same files without frames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefinitions = "Tarvik/Definitions";

// The macro must be a string literal, as it is joined to the file name at compile time.
std::string SmallDatabase() { return ReadFile(TARVIK_TEST_FIXTURES "/natives_small.json"); }

// File name -> bytes, for a whole folder.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  // Folders are listed in no fixed order; the map sorts the names, which lets the tests compare
  // whole folders with ==. Subfolders are not entered.
  for (const auto& entry : fs::directory_iterator(folder)) contents[entry.path().filename().string()] = ReadFile(entry.path());
  return contents;
}

// File name -> inode and modification time, which any replacement changes.
std::map<std::string, std::pair<ino_t, long long>> Identities(const fs::path& folder) {
  std::map<std::string, std::pair<ino_t, long long>> identities;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info {};
    stat(entry.path().c_str(), &info);
    // A file replaced by renaming gets a new inode, one rewritten in place a new time, so the pair
    // catches both. The time is in nanoseconds: 2 s and 5 ns give 2000000005.
    identities[entry.path().filename().string()] = {info.st_ino, info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec};
  }
  return identities;
}

TEST(DefinitionsStartup, WrittenOnceAndRewrittenWhenTheDatabaseChanges) {
  GameFolder game;
  game.Write("Tarvik/Natives.json", SmallDatabase());
  fs::path folder = fs::path(game.Path()) / kDefinitions;

  RunResult first = game.Run({"--frames", "1"});
  // The count covers the .lua files, four namespaces and tarvik.lua, and leaves out database.stamp
  // and source.json.
  EXPECT_EQ(first.Count("Editor definitions written to " + PluginPath("Definitions/") + " (5 files)"), 1) << first.output;
  auto written = Contents(folder);
  std::vector<std::string> names;
  for (const auto& file : written) names.push_back(file.first);
  // The order is the map's, by bytes, so capitals come before small letters.
  EXPECT_EQ(names, (std::vector<std::string>{"ENTITY.lua", "MISC.lua", "PAD.lua", "PLAYER.lua", "database.stamp", "source.json",
                                          "tarvik.lua"}));
  EXPECT_NE(written["PLAYER.lua"].find("function PLAYER:"), std::string::npos);
  auto identities = Identities(folder);

  RunResult second = game.Run({"--frames", "1"});
  EXPECT_EQ(second.Find("Editor definitions written"), -1) << second.output;
  EXPECT_EQ(second.Count("Editor definitions in " + PluginPath("Definitions/") + " are up to date"), 1) << second.output;
  EXPECT_EQ(Identities(folder), identities) << "an unchanged database writes nothing";

  // One namespace replaces all the earlier ones, so the next run writes 2 files: WEAPON.lua and
  // tarvik.lua.
  game.Write("Tarvik/Natives.json", R"({"WEAPON": {"0x1234": {"name": "GIVE", "return_type": "void", "params": [{"type": "Ped", "name": "ped"}]}}})");
  RunResult third = game.Run({"--frames", "1"});
  EXPECT_EQ(third.Count("Editor definitions written to " + PluginPath("Definitions/") + " (2 files)"), 1) << third.output;
  auto rewritten = Contents(folder);
  EXPECT_EQ(rewritten.count("PLAYER.lua"), 0u) << "namespaces that went are removed";
  EXPECT_NE(rewritten["WEAPON.lua"].find(PlatformText("---@param ped Ped\nfunction WEAPON:GIVE(ped) end\n")), std::string::npos);
  // tarvik.lua does not depend on the database, so its bytes stay the same.
  EXPECT_EQ(rewritten["tarvik.lua"], written["tarvik.lua"]);
}

TEST(DefinitionsStartup, DatabaseThatFailsToLoadWritesNothing) {
  // First no database at all, then valid JSON of the wrong shape. The cast gives both list
  // elements the same type, which the loop needs to deduce one.
  for (const char* content : {static_cast<const char*>(nullptr), "{\"A\": 5}"}) {
    GameFolder game;
    if (content != nullptr) game.Write("Tarvik/Natives.json", content);
    RunResult run = game.Run({"--frames", "1"});
    EXPECT_GE(run.Find("Failed to load"), 0) << run.output;
    EXPECT_EQ(run.Find("Editor definitions"), -1) << run.output;
    EXPECT_FALSE(game.Exists(kDefinitions));
  }
}

TEST(DefinitionsStartup, UnwritableFolderIsOneErrorAndScriptsStillRun) {
  GameFolder game;
  game.Write("Tarvik/Natives.json", SmallDatabase());
  // A plain file in the folder's place makes creating it fail for any user, root included, which a
  // folder without write permission would not.
  game.Write(kDefinitions, "a file where the folder should be");
  game.Script("a.lua", "return { OnLoad = function() print('a runs') end }");
  RunResult run = game.Run({"--frames", "1"});
  EXPECT_EQ(run.Count("ERROR"), 1) << run.output;
  EXPECT_GE(run.Find("Failed to write the editor definitions: cannot create the folder " + PluginPath("Definitions/")), 0)
      << run.output;
  EXPECT_GE(run.Find("a runs"), 0);
  // The failed attempt must leave the file in the way as it was.
  EXPECT_EQ(game.Read(kDefinitions), "a file where the folder should be");
}

TEST(DefinitionsStartup, RunnerWritesTheSameFilesWithoutRunningFrames) {
  GameFolder game;
  game.Write("Tarvik/Natives.json", SmallDatabase());
  game.Script("a.lua", "print('a script ran') return {}");
  // The output folder is relative to the game folder, where Run starts the host.
  RunResult run = game.Run({"--write-definitions", "editor"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The whole output is compared, so a line printed by a.lua would fail the test too.
  EXPECT_EQ(run.output, PlatformText("tarvik-host: wrote 5 definition files to editor/\n"));
  EXPECT_FALSE(game.Exists("Tarvik/Settings.json")) << "the plugin was not loaded";
  auto fromRunner = Contents(fs::path(game.Path()) / "editor");

  RunResult plugin = game.Run({"--frames", "1"});
  EXPECT_GE(plugin.Find("a script ran"), 0);
  // Names and bytes of every file must match, the stamp and source.json among them.
  EXPECT_EQ(Contents(fs::path(game.Path()) / kDefinitions), fromRunner);
}

TEST(DefinitionsStartup, RunnerReportsADatabaseItCannotLoad) {
  GameFolder game;
  // No Natives.json was written, so loading must fail, and before the output folder is made.
  RunResult run = game.Run({"--write-definitions", "editor"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, PlatformText("tarvik-host: cannot load " + PluginPath("Natives.json") + ": result 1\n"));
  EXPECT_FALSE(game.Exists("editor"));
}

}  // namespace
