// The update checks at start-up, with auto_updates on and both endpoints on
// a local server: the records they write between later frames, a downloaded
// database replacing the one in memory, and a stalled server that neither
// holds up the first frame nor the shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "game_folder.h"
#include "local_server.h"

namespace {

const char kDatabase[] = R"({"PLAYER": {"0x275F255ED201B937": {
    "name": "GET_PLAYER_PED", "return_type": "Ped", "build": "1207",
    "params": [{"type": "Player", "name": "player"}]}}})";
// The same and a native more.
const char kNewerDatabase[] = R"({"PLAYER": {"0x275F255ED201B937": {
    "name": "GET_PLAYER_PED", "return_type": "Ped", "build": "1207",
    "params": [{"type": "Player", "name": "player"}]},
  "0x217E9DC48139933D": {"name": "PLAYER_ID", "return_type": "Player", "build": "1207", "params": []}}})";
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

// Frames held this long (and this many of them) give a local server's
// replies time to arrive while the frames run.
constexpr int kPaceMs = 5;
constexpr int kPacedFrameCount = 400;
const std::vector<std::string> kPacedFrames = {"--frames", std::to_string(kPacedFrameCount)};

// A script that prints "last frame" in the frame of that number, so that a
// test can time the shutdown from the record's time stamp.
void MarkLastFrame(const GameFolder& game, int frames) {
  game.Script("zzz_last_frame.lua", "local n = 0\nreturn { OnTick = function() n = n + 1\n"
                                    "  if n == " + std::to_string(frames) + " then print('last frame') end\nend }\n");
}

// The seconds from the time stamp of one record ("2027-01-05 03:28:33,899
// INFO ...") to another's, or -1 when either has none. What took a while is
// read off the records, not off the test's clock, which also counts how long
// a busy machine took to start the process and run its frames.
double SecondsBetween(const std::string& earlier, const std::string& later) {
  auto seconds = [](const std::string& line) {
    int hours = 0, minutes = 0, whole = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%*d-%*d-%*d %d:%d:%d,%d", &hours, &minutes, &whole, &ms) != 4) return -1.0;
    return hours * 3600.0 + minutes * 60.0 + whole + ms / 1000.0;
  };
  double from = seconds(earlier), to = seconds(later);
  if (from < 0 || to < 0) return -1;
  return to >= from ? to - from : to + 24 * 3600 - from;  // across midnight
}

// The seconds from the record with this text to the last record, "Tarvik stopped".
double SecondsToTheEnd(const RunResult& run, const std::string& text) {
  int from = run.Find(text);
  int stopped = run.Find("Tarvik stopped");
  if (from < 0 || stopped < 0) return -1;
  return SecondsBetween(run.lines[from], run.lines[stopped]);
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
  game.PaceFrames(kPaceMs);
  RunResult run = game.Run(kPacedFrames, Endpoints(server));
  int tags = FindRecord(run, "DEBUG", "Tarvik updater: Error: libcurl.dll not found!");
  int database = FindRecord(run, "DEBUG", "NativeDB updater: Error: libcurl.dll not found!", tags);
  EXPECT_GE(tags, 0) << run.output;
  EXPECT_GT(database, tags);
  EXPECT_GT(FindRecord(run, "DEBUG", "Updates checker finished", database), database);
  EXPECT_GE(run.Find("still here"), 0) << run.output;
  EXPECT_FALSE(game.Exists("Tarvik/Natives.json"));
  EXPECT_TRUE(server.Requests().empty());
}

// The scripts start in the first frame with the database on disk; the
// checks' records follow between later frames, in their own order, and the
// downloaded database replaces the one in memory between two frames of a
// script that calls natives in every one of them.
TEST(UpdatesStartup, DownloadedDatabaseReplacesTheOneInMemoryBetweenFrames) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  ScriptedReply tags{200, {}, R"([{"name": "v0.2.0"}, {"name": "v0.1.0"}])"};
  tags.delaySeconds = 0.3;
  server.Reply("/tags", tags);
  server.Reply("/natives.json", {200, {{"ETag", "\"db1\""}}, kNewerDatabase});
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true})");
  game.Write("Tarvik/Natives.json", kDatabase);
  // GET_PLAYER_PED in every frame; PLAYER_ID, which only the new database
  // has, from the frame it appears in.
  game.Script("calls.lua", R"(
local ticks, seen = 0, false
return { OnTick = function()
  ticks = ticks + 1
  print("tick " .. ticks)
  local id = native.new("Player", 1)[0]
  if PLAYER.PLAYER_ID ~= nil then
    id = PLAYER:PLAYER_ID()
    if not seen then print("called the new native at tick " .. ticks) end
    seen = true
  end
  PLAYER:GET_PLAYER_PED(id)
end })");
  game.PaceFrames(kPaceMs);

  RunResult run = game.Run({"--frames", "400", "--trace-natives", "natives.trace"}, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int logger = FindRecord(run, "INFO", "Logger initialized");
  int starting = FindRecord(run, "DEBUG", "Starting updates checker...", logger);
  int scan = run.Find("Searching for new scripts...", starting);
  int firstTick = run.Find("tick 1", scan);
  int tagsRecord = FindRecord(run, "DEBUG", "Tarvik updater: v0.2.0", firstTick);
  int database = FindRecord(run, "INFO", "NativeDB updated successfully", tagsRecord);
  int finished = FindRecord(run, "DEBUG", "Updates checker finished", database);
  EXPECT_GE(logger, 0) << run.output;
  EXPECT_GT(starting, logger) << run.output;
  EXPECT_GT(scan, starting) << run.output;
  EXPECT_GT(firstTick, scan) << run.output;
  EXPECT_GT(tagsRecord, firstTick) << "the records arrive after the first frame\n" << run.output;
  EXPECT_GT(database, tagsRecord) << run.output;
  EXPECT_GT(finished, database) << run.output;
  int called = run.Find("called the new native at tick");
  EXPECT_GT(called, database) << run.output;
  EXPECT_GT(run.Find("tick 400", called), called) << run.output;
  EXPECT_EQ(run.Count("ERROR"), 0) << "the script saw no error\n" << run.output;
  // Each frame called GET_PLAYER_PED once, before and after the swap.
  std::istringstream trace(game.Read("natives.trace"));
  std::map<std::string, int> calls;
  for (std::string line; std::getline(trace, line);) {
    std::istringstream fields(line);
    std::string frame, hash;
    fields >> frame >> hash;
    ++calls[hash];
  }
  EXPECT_EQ(calls["0x275F255ED201B937"], 400);
  EXPECT_GT(calls["0x217E9DC48139933D"], 0);
  EXPECT_LT(calls["0x217E9DC48139933D"], 400) << "the new native only after the swap";
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), PlatformText(kNewerDatabase)) << "written in text mode";
  EXPECT_EQ(StoredETag(game), "W/\"db1\"");

  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/tags");
  EXPECT_EQ(requests[1].path, "/natives.json");
  EXPECT_EQ(requests[1].Header("If-None-Match"), "W/\"\"") << "a fresh install has no stored tag";

  // Next start: the stored tag goes back and the unchanged file is kept, the
  // one that start-up loads: spoilt on purpose, it now fails to load.
  server.Reply("/natives.json", {304, {}, ""});
  game.Write("Tarvik/Natives.json", kBrokenDatabase);
  run = game.Run(kPacedFrames, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int failure = FindRecord(run, "ERROR", std::string(kLoadFailure) + "2");
  EXPECT_GE(failure, 0) << run.output;
  EXPECT_GT(FindRecord(run, "DEBUG", "NativeDB updater: You already have the latest version of NativeDB", failure),
            failure)
      << run.output;
  EXPECT_EQ(run.Count(kLoadFailure), 1) << run.output;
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
  game.PaceFrames(kPaceMs);

  RunResult run = game.Run(kPacedFrames, Endpoints(server));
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

// A database that really is read-only (a copy of a read-only file) is never
// replaced; the check says so in one warning and its message, asking nothing.
TEST(UpdatesStartup, ReadOnlyDatabaseIsNamedAndKept) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}])"});
  server.Reply("/natives.json", {200, {{"ETag", "\"new\""}}, kNewerDatabase});
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true})");
  game.Write("Tarvik/Natives.json", kDatabase);
  const std::string database = game.Path() + "/Tarvik/Natives.json";
  ASSERT_EQ(chmod(database.c_str(), 0444), 0);
  game.PaceFrames(kPaceMs);

  RunResult run = game.Run(kPacedFrames, Endpoints(server));
  chmod(database.c_str(), 0644);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string file = PluginPath("Natives.json");
  EXPECT_EQ(run.Count("WARNING [default] " + file + " is read-only: the native database is not updated, and the file is kept"), 1)
      << run.output;
  EXPECT_EQ(run.Count("WARNING"), 1) << run.output;
  EXPECT_GE(FindRecord(run, "DEBUG", "NativeDB updater: Failed to open .\\Tarvik\\Natives.json file! It is read-only: "
                                     "clear its read-only attribute to let it be updated."), 0) << run.output;
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kDatabase);
  for (const RecordedRequest& request : server.Requests()) EXPECT_NE(request.path, "/natives.json");
}

TEST(UpdatesStartup, UnreachableServerIsReportedWithLibcurlsText) {
  SKIP_WITHOUT_LIBCURL();
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true})");
  game.Write("Tarvik/Natives.json", kDatabase);
  game.PaceFrames(kPaceMs);
  std::string base = "http://127.0.0.1:" + std::to_string(LocalServer::UnusedPort());
  RunResult run = game.Run(kPacedFrames,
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
  game.PaceFrames(kPaceMs);

  RunResult run = game.Run(kPacedFrames, Endpoints(server));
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
  // Frames for at least 25 s, longer than the limit.
  game.PaceFrames(10);

  RunResult run = game.Run({"--frames", "2500"}, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int tags = FindRecord(run, "DEBUG", "Tarvik updater: v0.2.0");
  ASSERT_GE(tags, 0) << run.output;
  int cutOff = FindRecord(run, "DEBUG", "NativeDB updater: HTTP request failed: Timeout was reached", tags);
  ASSERT_GT(cutOff, tags) << run.output;
  // The download began as the tag list's record was written: it was cut off
  // after its 15 s without data, well before the server's 40 s.
  double waited = SecondsBetween(run.lines[tags], run.lines[cutOff]);
  EXPECT_GE(waited, 14.0) << run.lines[tags] << "\n" << run.lines[cutOff];
  EXPECT_LT(waited, 30.0) << run.lines[tags] << "\n" << run.lines[cutOff];
  EXPECT_GE(run.Find("still ticking"), 0) << run.output;
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kBrokenDatabase) << "half a reply replaces nothing";
  EXPECT_EQ(StoredETag(game), "W/\"kept\"");
  EXPECT_EQ(server.Requests().size(), 2u);
}

// A server that accepts the connection and never answers (a firewall that
// swallows packets, a captive portal) holds up nothing: the first frame
// finds, loads and ticks the scripts exactly as with auto_updates off, and
// the shutdown cancels the stalled request instead of waiting it out.
TEST(UpdatesStartup, StalledServerHoldsUpNeitherTheFirstFrameNorTheShutdown) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  ScriptedReply silent;
  silent.stallSeconds = 120;
  server.Reply("/tags", silent);
  server.Reply("/natives.json", silent);
  // The lines of the start-up and the first frame, up to its first tick.
  auto firstFrame = [](const RunResult& run) {
    std::vector<std::string> lines;
    int end = run.Find("tick 1");
    for (int k = 0; k <= end; ++k) {
      if (run.lines[k].find("Starting updates checker...") != std::string::npos) continue;
      // Without the time stamps, which differ between the runs.
      std::size_t level = run.lines[k].find_first_of("DIEW");
      lines.push_back(run.lines[k].substr(level == std::string::npos ? 0 : level));
    }
    return lines;
  };
  std::vector<std::string> without;
  for (bool updates : {false, true}) {
    SCOPED_TRACE(updates ? "auto_updates on" : "auto_updates off");
    GameFolder game;
    game.Write("Tarvik/Settings.json", updates ? R"({"auto_updates": true})" : R"({"auto_updates": false})");
    game.Write("Tarvik/Natives.json", kDatabase);
    game.Script("a.lua", "local n = 0\nreturn { OnLoad = function() print('loaded') end,\n"
                         "  OnTick = function() n = n + 1; print('tick ' .. n) end }");
    // Half a second of frames: the request is on its way by the shutdown.
    game.PaceFrames(kPaceMs);
    RunResult run = game.Run({"--frames", "100"}, Endpoints(server));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_GE(run.Find("tick 100"), 0) << run.output;
    EXPECT_GE(run.Find("Tarvik stopped"), 0) << run.output;
    if (!updates) {
      without = firstFrame(run);
      continue;
    }
    EXPECT_EQ(firstFrame(run), without) << run.output;
    EXPECT_GE(run.Find("Starting updates checker..."), 0) << run.output;
    // Nothing arrived: the cancelled check reports nothing at all.
    EXPECT_EQ(run.Find("Tarvik updater:"), -1) << run.output;
    EXPECT_EQ(run.Find("Updates checker finished"), -1) << run.output;
    // A shutdown that cancels the request within a second, against the
    // 15 s the tag list's request would otherwise wait.
    double shutdown = SecondsToTheEnd(run, "tick 100");
    ASSERT_GE(shutdown, 0.0) << run.output;
    EXPECT_LT(shutdown, 5.0) << run.output;
    EXPECT_EQ(server.Requests().size(), 1u) << "the database was not asked for";
  }
}

// A download cancelled at shutdown changes nothing and leaves no file behind.
TEST(UpdatesStartup, ShutdownCancelsAStalledDownload) {
  SKIP_WITHOUT_LIBCURL();
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}])"});
  ScriptedReply halfSent{200, {{"ETag", "\"stalled\""}}, kDatabase, 120, 10};
  server.Reply("/natives.json", halfSent);
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true, "nativedb_etag": "W/\"kept\""})");
  game.Write("Tarvik/Natives.json", kDatabase);
  game.PaceFrames(kPaceMs);
  MarkLastFrame(game, kPacedFrameCount);

  RunResult run = game.Run(kPacedFrames, Endpoints(server));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(FindRecord(run, "DEBUG", "Tarvik updater: v0.2.0"), 0) << run.output;
  EXPECT_EQ(run.Find("NativeDB updater:"), -1) << run.output;
  EXPECT_EQ(run.Find("Updates checker finished"), -1) << run.output;
  EXPECT_GE(run.Find("Tarvik stopped"), 0) << run.output;
  // A shutdown within a second, not the 15 s a stalled download waits
  // before libcurl gives up.
  double shutdown = SecondsToTheEnd(run, "last frame");
  ASSERT_GE(shutdown, 0.0) << run.output;
  EXPECT_LT(shutdown, 5.0) << run.output;
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(game.Read("Tarvik/Natives.json"), kDatabase);
  EXPECT_FALSE(game.Exists("Tarvik/Natives.json.tmp")) << "the half download is removed";
  EXPECT_EQ(StoredETag(game), "W/\"kept\"");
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
