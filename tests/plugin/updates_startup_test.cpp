// The update checks at start-up, with auto_updates on and both endpoints on
// a local server: the records they write, and a downloaded database being
// the one that start-up loads.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "game_folder.h"
#include "local_server.h"

namespace {

const char kDatabase[] = R"({"PLAYER": {"0x275F255ED201B937": {
    "name": "GET_PLAYER_PED", "return_type": "Ped", "build": "1207",
    "params": [{"type": "Player", "name": "player"}]}}})";
// Not JSON: loading it is result 2.
const char kBrokenDatabase[] = "{\"PLAYER\": ";
const char kLoadFailure[] = "Failed to load .\\Tarvik\\Natives.json: ";

std::vector<std::string> Endpoints(const LocalServer& server) {
  return {"TARVIK_TAGS_URL=" + server.Url("/tags"), "TARVIK_NATIVEDB_URL=" + server.Url("/natives.json")};
}

std::string StoredETag(const GameFolder& game) {
  nlohmann::json settings = nlohmann::json::parse(game.Read("Tarvik/Settings.json"), nullptr, false);
  auto member = settings.find("nativedb_etag");
  return member != settings.end() && member->is_string() ? member->get<std::string>() : "<missing>";
}

// The line of the first record with this text at this level, after from; -1 when none.
int FindRecord(const RunResult& run, const std::string& level, const std::string& text, int from = 0) {
  int at = run.Find(text, from);
  if (at < 0 || run.lines[at].find(level) == std::string::npos) return -1;
  return at;
}

// The checks need a libcurl; without one they say so and start-up goes on.
#define SKIP_WITHOUT_LIBCURL()                                \
  if (!LibcurlAvailable()) {                                  \
    GTEST_SKIP() << "no libcurl for this build";              \
  }

// A player who left libcurl-x64.dll out; the Linux build always finds the system's.
TEST(UpdatesStartup, WithoutLibcurlBothChecksSayItIsMissing) {
  if (!WindowsBuild()) GTEST_SKIP() << "the Linux build always finds the system's libcurl";
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}])"});
  GameFolder game;
  game.Remove("libcurl-x64.dll");
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true})");
  game.Script("a.lua", "return { OnLoad = function() print('still here') end }");
  RunResult run = game.Run({"--frames", "2"}, Endpoints(server));
  int tags = FindRecord(run, "DEBUG", "Tarvik updater: Error: libcurl.dll not found!");
  int database = FindRecord(run, "DEBUG", "NativeDB updater: Error: libcurl.dll not found!", tags);
  EXPECT_GE(tags, 0) << run.output;
  EXPECT_GT(database, tags);
  EXPECT_GT(FindRecord(run, "DEBUG", "Updates checker finished", database), database);
  EXPECT_GT(run.Find("still here", database), database);
  EXPECT_FALSE(game.Exists("Tarvik/Natives.json"));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(UpdatesStartup, DownloadedDatabaseIsTheOneLoaded) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}, {"name": "v0.1.0"}])"});
  server.Reply("/natives.json", {200, {{"ETag", "\"db1\""}}, kDatabase});
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true})");
  game.Write("Tarvik/Natives.json", kBrokenDatabase);

  RunResult run = game.Run({"--frames", "1"}, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int logger = FindRecord(run, "INFO", "Logger initialized");
  int starting = FindRecord(run, "DEBUG", "Starting updates checker...", logger);
  int tags = FindRecord(run, "DEBUG", "Tarvik updater: v0.2.0", starting);
  int database = FindRecord(run, "INFO", "NativeDB updated successfully", tags);
  int finished = FindRecord(run, "DEBUG", "Updates checker finished", database);
  EXPECT_GE(logger, 0) << run.output;
  EXPECT_GT(starting, logger) << run.output;
  EXPECT_GT(tags, starting) << run.output;
  EXPECT_GT(database, tags) << run.output;
  EXPECT_GT(finished, database) << run.output;
  EXPECT_GT(run.Find("Searching for new scripts..."), finished) << run.output;
  // The broken file was replaced before the load, so the load succeeded.
  EXPECT_EQ(run.Count(kLoadFailure), 0) << run.output;
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), PlatformText(kDatabase)) << "written in text mode";
  EXPECT_EQ(StoredETag(game), "W/\"db1\"");

  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/tags");
  EXPECT_EQ(requests[1].path, "/natives.json");
  EXPECT_EQ(requests[1].Header("If-None-Match"), "W/\"\"") << "a fresh install has no stored tag";

  // Next start: the stored tag goes back, the unchanged file is kept, and the
  // loader does read that file: spoilt on purpose, it now fails to load.
  server.Reply("/natives.json", {304, {}, ""});
  game.Write("Tarvik/Natives.json", kBrokenDatabase);
  run = game.Run({"--frames", "1"}, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int current = FindRecord(run, "DEBUG", "NativeDB updater: You already have the latest version of NativeDB");
  EXPECT_GE(current, 0) << run.output;
  EXPECT_GT(FindRecord(run, "ERROR", std::string(kLoadFailure) + "2", current), current) << run.output;
  EXPECT_EQ(run.Find("NativeDB updated successfully"), -1) << run.output;
  requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].Header("If-None-Match"), "W/\"db1\"");
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kBrokenDatabase);
  EXPECT_EQ(StoredETag(game), "W/\"db1\"");
}

TEST(UpdatesStartup, FailedChecksAreDebugRecordsAndStartupGoesOn) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}, {"name": "v0.2.0"}])"});
  server.Reply("/natives.json", {404, {}, "Not Found"});
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true, "nativedb_etag": "W/\"kept\""})");
  game.Write("Tarvik/Natives.json", kDatabase);
  game.Script("tick.lua", "return { OnTick = function() print('still ticking') end }");

  RunResult run = game.Run({"--frames", "1"}, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // A newer release opens the update notice (the menu's), not a record.
  EXPECT_EQ(run.Find("Tarvik updater:"), -1) << run.output;
  int failed = FindRecord(run, "DEBUG", "NativeDB updater: HTTP request failed: 404");
  EXPECT_GE(failed, 0) << run.output;
  EXPECT_GT(FindRecord(run, "DEBUG", "Updates checker finished", failed), failed) << run.output;
  EXPECT_EQ(run.Count(kLoadFailure), 0) << run.output;
  EXPECT_GE(run.Find("still ticking"), 0) << run.output;
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kDatabase);
  EXPECT_EQ(StoredETag(game), "W/\"kept\"");
}

TEST(UpdatesStartup, UnreachableServerIsReportedWithLibcurlsText) {
  SKIP_WITHOUT_LIBCURL();
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true})");
  game.Write("Tarvik/Natives.json", kDatabase);
  std::string base = "http://127.0.0.1:" + std::to_string(LocalServer::UnusedPort());
  RunResult run = game.Run({"--frames", "1"},
                           {"TARVIK_TAGS_URL=" + base + "/tags", "TARVIK_NATIVEDB_URL=" + base + "/natives.json"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(FindRecord(run, "DEBUG", "Tarvik updater: HTTP request failed: Couldn't connect to server"), 0)
      << run.output;
  EXPECT_GE(FindRecord(run, "DEBUG", "NativeDB updater: HTTP request failed: Couldn't connect to server"), 0)
      << run.output;
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kDatabase);
  EXPECT_EQ(StoredETag(game), "W/\"\"") << "a failed download stores only the default";
}

TEST(UpdatesStartup, SelfSignedServerIsRefusedWithLibcurlsText) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server(LocalServer::Scheme::kHttps);
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}])"});
  server.Reply("/natives.json", {200, {{"ETag", "\"forged\""}}, kBrokenDatabase});
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true, "nativedb_etag": "W/\"kept\""})");
  game.Write("Tarvik/Natives.json", kDatabase);

  RunResult run = game.Run({"--frames", "1"}, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string refused = "HTTP request failed: SSL peer certificate or SSH remote key was not OK";
  EXPECT_GE(FindRecord(run, "DEBUG", "Tarvik updater: " + refused), 0) << run.output;
  EXPECT_GE(FindRecord(run, "DEBUG", "NativeDB updater: " + refused), 0) << run.output;
  EXPECT_EQ(run.Count(kLoadFailure), 0) << run.output;
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kDatabase);
  EXPECT_EQ(StoredETag(game), "W/\"kept\"");
  EXPECT_TRUE(server.Requests().empty()) << "no request goes to an unverified server";
}

// The product's own limits: a download that stops half-way is given up on
// after fifteen seconds without data, and start-up goes on.
TEST(UpdatesStartup, StalledServerIsCutOffAndTheOldDatabaseKept) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}])"});
  ScriptedReply halfSent{200, {{"ETag", "\"stalled\""}}, kDatabase, 40, 10};
  server.Reply("/natives.json", halfSent);
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true, "nativedb_etag": "W/\"kept\""})");
  game.Write("Tarvik/Natives.json", kBrokenDatabase);
  game.Script("tick.lua", "return { OnTick = function() print('still ticking') end }");

  auto start = std::chrono::steady_clock::now();
  RunResult run = game.Run({"--frames", "1"}, Endpoints(server));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int tags = FindRecord(run, "DEBUG", "Tarvik updater: v0.2.0");
  EXPECT_GE(tags, 0) << run.output;
  EXPECT_GT(FindRecord(run, "DEBUG", "NativeDB updater: HTTP request failed: Timeout was reached", tags), tags)
      << run.output;
  EXPECT_GE(run.Find("still ticking"), 0) << run.output;
  EXPECT_LT(took, std::chrono::seconds(35)) << "cut off well before the server gives up";
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kBrokenDatabase) << "half a reply replaces nothing";
  EXPECT_EQ(StoredETag(game), "W/\"kept\"");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(UpdatesStartup, OffByDefaultMakesNoRequest) {
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}])"});
  GameFolder game;
  RunResult run = game.Run({"--frames", "1"}, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(run.Find("updates checker"), -1) << run.output;
  EXPECT_FALSE(game.Exists("Tarvik/Natives.json"));
}

// libcurl is loaded by the first check that runs, not when the plugin
// loads (on Windows under the loader lock): with auto_updates off it is never
// loaded at all. On Linux the dynamic loader's own trace (LD_DEBUG) tells
// which libraries the process opened; on Windows a libcurl stand-in in the
// game folder says when it is loaded.
TEST(UpdatesStartup, LibcurlLoadsOnlyWhenACheckRuns) {
  std::string base = "http://127.0.0.1:" + std::to_string(LocalServer::UnusedPort());
  for (bool updates : {false, true}) {
    SCOPED_TRACE(updates ? "auto_updates on" : "auto_updates off");
    GameFolder game;
    game.Write("Tarvik/Settings.json", updates ? R"({"auto_updates": true})" : R"({"auto_updates": false})");
    std::vector<std::string> environment = {"TARVIK_TAGS_URL=" + base + "/tags",
                                            "TARVIK_NATIVEDB_URL=" + base + "/natives.json"};
    if (WindowsBuild()) {
      ASSERT_TRUE(game.InstallLoadReportingLibcurl());
    } else {
      environment.push_back("LD_DEBUG=files");
    }
    RunResult run = game.Run({"--frames", "1"}, environment);
    ASSERT_EQ(run.exitCode, 0);
    int loaded = run.Find(WindowsBuild() ? "libcurl stand-in loaded" : "file=libcurl.so");
    int checker = run.Find("Starting updates checker...");
    EXPECT_EQ(loaded >= 0, updates);
    if (updates) {
      EXPECT_GT(loaded, checker) << "loaded by the check, after start-up began\n" << run.output;
    }
  }
}

}  // namespace
