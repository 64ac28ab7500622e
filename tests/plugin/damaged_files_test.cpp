// Damaged Settings.json and Natives.json in a whole game run: each is
// reported, nothing blocks or ends the process, and what the user had on
// disk is still there afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fifo_watchdog.h"
#include "game_folder.h"

namespace {

// Follows symbolic links, since it uses stat, and gives the file type together with the permission
// bits. A path that cannot be examined gives 0, which matches no file type, so a vanished file
// also fails the later comparison.
mode_t ModeOf(const GameFolder& game, const std::string& relative) {
  struct stat info {};
  return stat((game.Path() + "/" + relative).c_str(), &info) == 0 ? info.st_mode : 0;
}

// The enclosing object counts as one level, so Nested(3) gives {"autorun": false, "deep": [[]]}.
// Needs at least 1: with 0 the subtraction would convert to a huge string length.
std::string Nested(int levels) {
  return "{\"autorun\": false, \"deep\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

const char kSettings[] = "Tarvik/Settings.json";
const char kNatives[] = "Tarvik/Natives.json";
// What start-up reads, each with its default.
const char kDefaultsFile[] =
    "{\n    \"auto_updates\": false,\n    \"autorun\": true,\n    \"console_hotkey\": 192,\n    \"debugger\": false,\n    \"debugger_port\": 4711,\n    \"menu_hotkey\": 118,\n    \"menu_position\": 0,\n"
    "    \"notify_script_errors\": true,\n    \"reload_on_change\": false,\n"
    "    \"script_time_limit_ms\": 5000\n}\n";

enum class After {
  kSame,                // the same thing at the path, bytes and mode
  kReplacedKeepingBad,  // the defaults, and the old bytes in Settings.json.bad
};

// Each case puts something at the settings path, runs the game for two frames and compares
// records, file type, mode and bytes with what was there before. The autorun column tells whether
// the file's value or the default took effect: the default is true, and the cases that have
// content all say false.
TEST(DamagedFiles, SettingsAreReportedAndNothingIsLost) {
  struct Case {
    const char* what;
    std::string content;  // empty: made by make
    void (*make)(const std::string& path);
    // Applied to written content; the cases with a make function leave it 0 and it is not used.
    mode_t mode;
    const char* level;
    std::string record;      // after "Logger initialized"
    std::string saveRecord;  // at shutdown; empty: none
    bool autorun;            // whether the script loads
    After after;
  };
  const std::string file = PluginPath("Settings.json");
  // The columns follow from the content. In {"autorun": false,} the closing brace is character 19.
  // In the nested file 27 characters precede the first bracket and the object is level 1, so the
  // bracket at column 90 opens level 64 and the one at 91 is the first too deep.
  const Case cases[] = {
      {"directory", "", [](const std::string& p) { mkdir(p.c_str(), 0755); }, 0, "ERROR",
       file + " is a directory, not a regular file: it is not read",
       file + " was not read: the settings are not saved over it", true, After::kSame},
      {"FIFO", "", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, 0, "ERROR",
       file + " is a FIFO, not a regular file: it is not read",
       file + " was not read: the settings are not saved over it", true, After::kSame},
      {"read-only", "{\"autorun\": false}", nullptr, 0444, "WARNING", file + " is read-only: the settings are not saved",
       "", false, After::kSame},
      {"trailing comma", "{\"autorun\": false,}", nullptr, 0640, "WARNING",
       file + " is malformed (parse error at line 1, column 19: syntax error while parsing object key - unexpected "
              "'}'; expected string literal): the settings start from their defaults, and the file is kept as " +
           file + ".bad when they are saved",
       "", true, After::kReplacedKeepingBad},
      {"100000 levels", Nested(100000), nullptr, 0644, "WARNING",
       file + " is malformed (nested deeper than 64 levels at line 1, column 91)", "", true,
       After::kReplacedKeepingBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Windows has no FIFOs: Wine cannot show the plugin one.
    if (WindowsBuild() && std::string(c.what) == "FIFO") continue;
    GameFolder game;
    game.Script("tick.lua", "return { OnLoad = function() print('script loaded') end }");
    const std::string path = game.Path() + "/" + kSettings;
    if (c.make != nullptr) {
      c.make(path);
    } else {
      game.Write(kSettings, c.content);
      // Set after writing, so that the umask has no say in the mode. The 0640 of the trailing
      // comma case differs from the usual 0644, which lets the later check tell a kept mode from a
      // default one.
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    mode_t before = ModeOf(game, kSettings);

    // Opening a FIFO waits until the other end is opened too, so a plugin that opened this one
    // could hang the test. The time limit checked below is shorter than the watchdog's 20 seconds,
    // so a run that lasts until then still fails.
    FifoWatchdog watchdog(path, std::chrono::seconds(20));
    auto start = std::chrono::steady_clock::now();
    RunResult run = game.Run({"--frames", "2"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "nothing blocks";
    // The failure messages are cut to 2000 characters because one case feeds in a file of about
    // 200 KB.
    ASSERT_EQ(run.exitCode, 0) << run.output.substr(0, 2000);
    int logger = run.Find("Logger initialized");
    int record = run.Find(c.record);
    ASSERT_GE(record, 0) << run.output.substr(0, 2000);
    EXPECT_NE(run.lines[record].find(c.level), std::string::npos) << run.lines[record].substr(0, 300);
    if (!c.saveRecord.empty()) {
      // Without this check a missing logger line, found as -1, would let the order check below
      // pass for a record at any position.
      EXPECT_GT(logger, -1);
      EXPECT_GT(record, logger) << "the load's record waits for the logger's configuration";
      // The search starts at the load's record, and a result of -1 for a missing line fails the
      // comparison as well. This ties the refusal to save to a point after the refusal to read.
      EXPECT_GT(run.Find(c.saveRecord, record), record) << run.output.substr(0, 2000);
    }
    // The read-only file is still obeyed, so its false keeps the script from loading. The
    // malformed files say false too, but there the default of true wins and the script loads.
    EXPECT_EQ(run.Find("script loaded") >= 0, c.autorun) << run.output.substr(0, 2000);

    // Windows keeps only the read-only mark of a file's mode.
    mode_t kept = WindowsBuild() ? S_IFMT | S_IWUSR : ~mode_t{0};
    // Also covers the replaced files: the new Settings.json must carry the mode of the one it
    // replaced, such as 0640.
    EXPECT_EQ(ModeOf(game, kSettings) & kept, before & kept) << "type and mode are kept";
    EXPECT_TRUE(game.TemporaryFiles("Tarvik").empty());
    if (c.after == After::kReplacedKeepingBad) {
      EXPECT_EQ(game.Read(kSettings), PlatformText(kDefaultsFile));
      // Compared inside EXPECT_TRUE so that a failure does not print the whole nested content.
      EXPECT_TRUE(game.Read(std::string(kSettings) + ".bad") == c.content) << "the user's file is kept whole";
    } else {
      EXPECT_FALSE(game.Exists(std::string(kSettings) + ".bad"));
      // Reading is limited to regular files: opening the FIFO here would wait for a writer.
      if (S_ISREG(before)) { EXPECT_EQ(game.Read(kSettings), c.content); }
    }
  }
}

// Malformed settings are reported where the configured log goes, not only
// to the console of the moment the file was read.
TEST(DamagedFiles, SettingsRecordsReachTheConfiguredLog) {
  GameFolder game;
  game.Write("Tarvik/Log.conf",
             "* GLOBAL:\n    FORMAT = \"%level %msg\"\n    TO_STANDARD_OUTPUT = false\n"
             "    TO_FILE = true\n    FILENAME = \"Tarvik/tarvik.log\"\n");
  game.Write(kSettings, "{\"autorun\": false,}");
  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0);
  // Standard output is switched off in Log.conf, so a record printed before that configuration
  // applied would show up here.
  EXPECT_EQ(run.output, "");
  std::string log = game.Read("Tarvik/tarvik.log");
  EXPECT_NE(log.find("WARNING " + PluginPath("Settings.json") + " is malformed (parse error at line 1, column 19"), std::string::npos)
      << log;
}

// The same obstacles as for the settings, now at the path of the native database. The script calls
// no native, so its ticks show that scripts run without a database.
TEST(DamagedFiles, DatabaseThatIsNoRegularFileIsOneErrorAndScriptsRun) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string record;
  };
  const Case cases[] = {
      {"directory", [](const std::string& p) { mkdir(p.c_str(), 0755); },
       "ERROR [default] " + PluginPath("Natives.json") + " is a directory, not a regular file: it is not read"},
      {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       "ERROR [default] " + PluginPath("Natives.json") + " is a FIFO, not a regular file: it is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (WindowsBuild() && std::string(c.what) == "FIFO") continue;
    GameFolder game;
    // The folder has to exist before make runs, because neither mkdir nor mkfifo creates missing
    // parents and their results are not checked.
    game.MakeFolder("Tarvik");
    game.Script("tick.lua", "local n = 0 return { OnTick = function() n = n + 1 print('tick ' .. n) end }");
    const std::string path = game.Path() + "/" + kNatives;
    c.make(path);
    // Taken from the disk instead of assumed, because the umask can clear bits of the mode passed
    // to mkdir or mkfifo.
    mode_t before = ModeOf(game, kNatives);

    FifoWatchdog watchdog(path, std::chrono::seconds(20));
    auto start = std::chrono::steady_clock::now();
    RunResult run = game.Run({"--frames", "2"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "nothing blocks";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int record = run.Find(c.record);
    EXPECT_GE(record, 0) << run.output;
    EXPECT_GT(run.Find("ERROR [default] Failed to load .\\Tarvik\\Natives.json: 1", record), record) << run.output;
    // The two are the reason and the failed load checked above; an error repeated on every tick
    // would raise the count.
    EXPECT_EQ(run.Count("ERROR"), 2) << run.output;
    EXPECT_GE(run.Find("tick 2"), 0) << run.output;
    EXPECT_EQ(ModeOf(game, kNatives), before);
  }
}

// Links planted where the plugin writes, at the temporary files' old fixed
// names and at a written file itself, never let a frame reach the files they
// point to: the written files become files of their own beside them.
TEST(DamagedFiles, LinksWhereThePluginWritesAreNeverWrittenThrough) {
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer; afterwards
  // outside holds the real path.
  std::string outside = (std::filesystem::temp_directory_path() / "tarvik-outside-XXXXXX").string();
  ASSERT_NE(mkdtemp(outside.data()), nullptr);
  const std::string kTheirs = "someone else's file\n";
  const char* const kVictims[] = {"definitions.txt", "settings.txt", "database.txt"};
  for (const char* victim : kVictims) {
    std::ofstream(outside + "/" + victim, std::ios::binary) << kTheirs;
    ASSERT_EQ(chmod((outside + "/" + victim).c_str(), 0640), 0);
  }
  GameFolder game;
  // A readable database is needed here, since the definitions of PLAYER and MISC are among the
  // files whose writing is tested.
  game.Write(kNatives, ReadFile(TARVIK_TEST_FIXTURES "/natives_small.json"));
  game.MakeFolder("Tarvik/Definitions");
  // The first two links occupy temporary names, the third the final name of a definitions file.
  // Each points to its own victim, so a failure tells which write went through a link.
  const std::pair<const char*, const char*> kLinks[] = {
      {"Tarvik/Definitions/PLAYER.lua.tmp", "definitions.txt"},
      {"Tarvik/Settings.json.tmp", "settings.txt"},
      {"Tarvik/Definitions/MISC.lua", "database.txt"},
  };
  for (const auto& link : kLinks) {
    std::filesystem::create_symlink(outside + "/" + link.second, game.Path() + "/" + link.first);
  }

  RunResult run = game.Run({"--frames", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("Editor definitions written"), 0) << run.output;
  for (const char* victim : kVictims) {
    SCOPED_TRACE(victim);
    // Content and mode are checked separately, since a chmod through a link would change the
    // victim without touching its bytes.
    EXPECT_EQ(ReadFile(outside + "/" + victim), kTheirs);
    struct stat info {};
    ASSERT_EQ(stat((outside + "/" + victim).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the mode is left alone too";
  }
  EXPECT_NE(game.Read("Tarvik/Definitions/PLAYER.lua").find("function PLAYER:"), std::string::npos);
  EXPECT_NE(game.Read("Tarvik/Definitions/MISC.lua").find("function MISC:"), std::string::npos);
  // symlink_status looks at the link itself. A plain status would follow it to database.txt, a
  // regular file, and pass even if the link were still there.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(game.Path() + "/Tarvik/Definitions/MISC.lua")))
      << "the link is replaced by the file";
  // The settings are saved in full although a link sits at Settings.json.tmp.
  EXPECT_EQ(game.Read(kSettings), PlatformText(kDefaultsFile));
  std::filesystem::remove_all(outside);
}

}  // namespace
