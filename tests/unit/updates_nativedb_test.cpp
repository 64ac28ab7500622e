// The native database download against a scripted local server: the
// conditional GET with the stored entity tag, and Natives.json replaced only
// by a complete 200 reply whose body is a JSON object.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "updates/updates_controller.h"
#include "log_capture.h"
#include "platform/paths.h"
#include "updates_fixture.h"

namespace {

using NativeDBDownload = UpdatesTest;

const char kOldDatabase[] =
    "{\"PLAYER\": {\"0x275F255ED201B937\": {\"name\": \"GET_PLAYER_PED\", \"return_type\": \"Ped\", \"params\": []}}}";
// The final newline tells a body stored byte for byte from one that was parsed and written out
// again.
const char kNewDatabase[] = "{\"NEW\": {}}\n";

TEST_F(NativeDBDownload, StoresTheTagAndSendsItBackNextTime) {
  LocalServer& server = StartServer();
  // The fixture clears the tag before each test; a known one is stored here so that the first
  // request's If-None-Match can be checked below.
  Settings.SetString("nativedb_etag", "W/\"\"");
  server.Reply("/natives.json", {200, {{"ETag", "\"abc123\""}}, kNewDatabase});

  // A successful update leaves the message alone, so a caller that reuses the string still finds
  // its old text in it.
  std::string message = "untouched";
  EXPECT_TRUE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(ReadFile(kNativesPath), kNewDatabase);
  EXPECT_TRUE(TemporaryFilesLeft().empty());
  EXPECT_EQ(StoredETag(), "W/\"abc123\"");

  // A 304 returns false like a failure, although nothing went wrong; only the message tells the
  // two apart.
  server.Reply("/natives.json", {304, {{"ETag", "\"abc123\""}}, ""});
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "You already have the latest version of NativeDB");
  EXPECT_EQ(ReadFile(kNativesPath), kNewDatabase);
  EXPECT_TRUE(TemporaryFilesLeft().empty());
  EXPECT_EQ(StoredETag(), "W/\"abc123\"");

  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.path, "/natives.json");
    EXPECT_EQ(request.Header("User-Agent"), "TK/1.0");
    EXPECT_EQ(request.Header("Accept"), "application/json");
  }
  // The first request carries the tag stored before it, the second the one that the first reply
  // left in the settings.
  EXPECT_EQ(requests[0].Header("If-None-Match"), "W/\"\"");
  EXPECT_EQ(requests[1].Header("If-None-Match"), "W/\"abc123\"");
}

// Only a strong tag gains the weak marker; a weak one, or the tag that was
// sent when the reply carries none, is stored as it stands.
TEST_F(NativeDBDownload, StoredTagIsWeakOnce) {
  struct Case {
    const char* stored;  // before the request
    const char* etag;    // the reply's header; null for none
    const char* after;
  };
  // In the first row the strong "abc" gains W/ and becomes W/"abc"; in the second W/"abc" stays as
  // it is, not W/W/"abc". The last two rows have no header, and the stored tag survives.
  const Case cases[] = {
      {"W/\"\"", "\"abc\"", "W/\"abc\""},
      {"W/\"\"", "W/\"abc\"", "W/\"abc\""},
      {"W/\"\"", nullptr, "W/\"\""},
      {"W/\"kept\"", nullptr, "W/\"kept\""},
  };
  LocalServer& server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.etag != nullptr ? c.etag : "no ETag");
    // Each round stores its own starting tag, since the round before has replaced or kept another.
    Settings.SetString("nativedb_etag", c.stored);
    ScriptedReply reply{200, {}, kNewDatabase};
    if (c.etag != nullptr) reply.headers.push_back({"ETag", c.etag});
    server.Reply("/natives.json", reply);
    std::string message;
    EXPECT_TRUE(Updates.UpdateNativeDB(message)) << message;
    EXPECT_EQ(StoredETag(), c.after);
    // The server's record grows over the rounds, so the last entry is this round's request.
    EXPECT_EQ(server.Requests().back().Header("If-None-Match"), c.stored);
  }
}

TEST_F(NativeDBDownload, ShorterDatabaseReplacesTheWholeFile) {
  LocalServer& server = StartServer();
  // The 4096 spaces make the old file far longer than the new two bytes. Writing over it without
  // cutting it off would leave the old tail behind, and the comparison below would fail.
  WriteFile(kNativesPath, std::string(kOldDatabase) + std::string(4096, ' '));
  server.Reply("/natives.json", {200, {{"ETag", "\"short\""}}, "{}"});
  std::string message;
  EXPECT_TRUE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(ReadFile(kNativesPath), "{}");
}

TEST_F(NativeDBDownload, RedirectsAreFollowedAndTheLastTagWins) {
  LocalServer& server = StartServer();
  // The redirect carries a tag of its own, so the download sees two ETag headers. Keeping the
  // first would store a tag that does not belong to the body that was saved.
  server.Reply("/natives.json", {302, {{"ETag", "\"redirect\""}, {"Location", "/raw/natives.json"}}, ""});
  server.Reply("/raw/natives.json", {200, {{"ETag", "\"final\""}}, kNewDatabase});
  std::string message;
  EXPECT_TRUE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(StoredETag(), "W/\"final\"");
  EXPECT_EQ(ReadFile(kNativesPath), kNewDatabase);
}

// Every failure leaves the old database and the stored tag as they were.
TEST_F(NativeDBDownload, FailuresChangeNeitherTheFileNorTheTag) {
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string message;
  };
  // Broken JSON, a wrong top-level type and a structure the loader refuses all give this one
  // message.
  const std::string malformed = "HTTP request failed: Malformed server response";
  // Several replies combine something acceptable with something wrong. The 500 has a valid JSON
  // object as its body, so the status must be judged as well as the body; the 404 and the broken
  // bodies bring new tags, which must not be stored unless the database is accepted.
  const Case cases[] = {
      {"304", {304, {}, ""}, "You already have the latest version of NativeDB"},
      {"404", {404, {{"ETag", "\"missing\""}}, "Not Found"}, "HTTP request failed: 404"},
      {"500 with a JSON body", {500, {}, "{}"}, "HTTP request failed: 500"},
      {"200, broken JSON", {200, {{"ETag", "\"broken\""}}, "{\"NEW\": {"}, malformed},
      {"200, JSON array", {200, {{"ETag", "\"array\""}}, "[1, 2]"}, malformed},
      {"200, empty body", {200, {{"ETag", "\"empty\""}}, ""}, malformed},
      // JSON objects, but no database the loader takes.
      {"200, natives nested a level too deep", {200, {}, R"({"A": {"B": {"C": {"name": "N"}}}})"}, malformed},
      {"200, a namespace that is a number", {200, {}, R"({"A": 5})"}, malformed},
      {"200, an unknown return type",
       {200, {}, R"({"A": {"0x1": {"name": "N", "return_type": "Gadget", "params": []}}})"}, malformed},
      {"200, a hash key without digits",
       {200, {}, R"({"A": {"zz": {"name": "N", "return_type": "int", "params": []}}})"}, malformed},
      {"stalled mid-body", {200, {{"ETag", "\"stall\""}}, kNewDatabase, 60, 1},
       "HTTP request failed: " + CurlText(28)},
  };
  LocalServer& server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // File and tag are put back for each case, so damage done by one reply cannot make the next
    // case fail or pass.
    WriteFile(kNativesPath, kOldDatabase);
    Settings.SetString("nativedb_etag", "W/\"kept\"");
    server.Reply("/natives.json", c.reply);

    auto start = std::chrono::steady_clock::now();
    std::string message = "left over";
    EXPECT_FALSE(Updates.UpdateNativeDB(message));
    // The fixture's short limits end the stalled transfer within a second or two; the bound leaves
    // room for a busy machine and still catches a transfer that waits the stall out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ReadFile(kNativesPath), kOldDatabase);
    EXPECT_TRUE(TemporaryFilesLeft().empty());
    EXPECT_EQ(StoredETag(), "W/\"kept\"");
  }
}

// No server is started: the endpoints still point at the unused port that the fixture chose, so
// the connection is refused.
TEST_F(NativeDBDownload, RefusedConnectionKeepsTheFile) {
  WriteFile(kNativesPath, kOldDatabase);
  Settings.SetString("nativedb_etag", "W/\"kept\"");
  std::string message;
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "HTTP request failed: " + CurlText(7));  // CURLE_COULDNT_CONNECT
  EXPECT_EQ(ReadFile(kNativesPath), kOldDatabase);
  EXPECT_TRUE(TemporaryFilesLeft().empty());
  EXPECT_EQ(StoredETag(), "W/\"kept\"");
}

// The database file is opened, or created, before the request is made, so a failed download leaves
// an empty file where there was none.
TEST_F(NativeDBDownload, MissingFileIsCreatedEmptyWhenNothingArrives) {
  LocalServer& server = StartServer();
  server.Reply("/natives.json", {404, {}, ""});
  std::string message;
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "HTTP request failed: 404");
  // ReadFile returns an empty string for a missing file too, so existence has to be checked on its
  // own.
  ASSERT_TRUE(Exists(kNativesPath));
  EXPECT_EQ(ReadFile(kNativesPath), "");
}

TEST_F(NativeDBDownload, UnwritableDatabaseFileMakesNoRequest) {
  LocalServer& server = StartServer();
  // A good reply is ready, so a request made in spite of the missing folder would succeed and be
  // noticed.
  server.Reply("/natives.json", {200, {}, kNewDatabase});
  Settings.SetString("nativedb_etag", "W/\"kept\"");
  std::filesystem::remove_all("Tarvik");  // the file can be neither opened nor created

  std::string message;
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "Failed to open .\\Tarvik\\Natives.json file!");
  // The update does not make the missing folder again.
  EXPECT_FALSE(Exists(kNativesPath));
  EXPECT_EQ(StoredETag(), "W/\"kept\"");
  EXPECT_TRUE(server.Requests().empty());
}

// What is at Natives.json decides whether a download may replace it: a
// directory, a FIFO (which must not block the check) or a read-only file is
// never replaced, and no request is made; a writable file keeps its mode.
TEST_F(NativeDBDownload, DamagedDatabasePathIsNeverReplaced) {
  struct Case {
    const char* what;
    void (*make)(const char* path);
    bool replaced;
  };
  // Mode 0604 is one that a newly created file would hardly have by default, so a replacement that
  // does not carry over the old mode is noticed.
  const Case cases[] = {
      {"directory", [](const char* path) { std::filesystem::create_directory(path); }, false},
      {"FIFO", [](const char* path) { ASSERT_EQ(mkfifo(path, 0644), 0); }, false},
      {"read-only", [](const char* path) { WriteFile(path, kOldDatabase), chmod(path, 0444); }, false},
      {"mode 0604", [](const char* path) { WriteFile(path, kOldDatabase), chmod(path, 0604); }, true},
  };
  LocalServer& server = StartServer();
  server.Reply("/natives.json", {200, {{"ETag", "\"new\""}}, kNewDatabase});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(kNativesPath);
    c.make(kNativesPath);
    struct stat before {};
    // An ASSERT inside a make function returns from that function only; this check stops the test
    // when nothing was created.
    ASSERT_EQ(stat(kNativesPath, &before), 0);
    // The server records requests across all cases, so the count is taken before each one and
    // compared afterwards.
    std::size_t requests = server.Requests().size();
    Settings.SetString("nativedb_etag", "W/\"kept\"");

    // A capture for each round keeps the read-only case's warning out of the rounds that follow.
    LogCapture log;
    std::string message;
    EXPECT_EQ(Updates.UpdateNativeDB(message), c.replaced) << message;
    struct stat after {};
    ASSERT_EQ(stat(kNativesPath, &after), 0);
    // st_mode holds the file type together with the permission bits, so one comparison covers
    // both.
    EXPECT_EQ(after.st_mode, before.st_mode) << "type and mode are kept";
    EXPECT_TRUE(TemporaryFilesLeft().empty());
    if (c.replaced) {
      EXPECT_EQ(ReadFile(kNativesPath), kNewDatabase);
      EXPECT_EQ(StoredETag(), "W/\"new\"");
      continue;
    }
    // A read-only file is said in words, in the message and in one warning.
    bool readOnly = std::string(c.what) == "read-only";
    EXPECT_EQ(message, readOnly ? "Failed to open .\\Tarvik\\Natives.json file! It is read-only: clear its read-only "
                                  "attribute to let it be updated."
                                : "Failed to open .\\Tarvik\\Natives.json file!");
    std::vector<std::string> warnings = log.Messages(el::Level::Warning);
    if (readOnly) {
      EXPECT_EQ(warnings, std::vector<std::string>{std::string(paths::kNativesFile) +
                                                   " is read-only: the native database is not updated, and the file is kept"});
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    EXPECT_EQ(server.Requests().size(), requests) << "nothing is asked for a file that cannot be replaced";
    EXPECT_EQ(StoredETag(), "W/\"kept\"");
    // Only a regular file is read back: opening a FIFO that has no writer would block the test,
    // and a directory has no content to compare.
    if (S_ISREG(after.st_mode)) { EXPECT_EQ(ReadFile(kNativesPath), kOldDatabase); }
  }
}

// Links at the download's old temporary name or at the database itself
// never carry the download, or an empty file, to where they point.
TEST_F(NativeDBDownload, LinksBesideTheDatabaseAreNeverWrittenThrough) {
  struct Case {
    const char* what;
    const char* link;
    bool victimExists;
  };
  const Case cases[] = {
      {"link at Natives.json.tmp", "Tarvik/Natives.json.tmp", true},
      {"link at Natives.json", kNativesPath, true},
      {"dangling link at Natives.json", kNativesPath, false},
  };
  LocalServer& server = StartServer();
  server.Reply("/natives.json", {200, {{"ETag", "\"new\""}}, kNewDatabase});
  // The path must be absolute, because a relative link target is resolved from the link's own
  // folder, Tarvik, and not from the current directory.
  const std::string victim = std::filesystem::absolute("elsewhere.json").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all on a link removes the link and not its target, so the victim is removed
    // separately.
    std::filesystem::remove_all(kNativesPath);
    std::filesystem::remove_all("Tarvik/Natives.json.tmp");
    std::filesystem::remove_all(victim);
    if (c.victimExists) {
      WriteFile(victim, kOldDatabase);
      ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    }
    // With the link at the temporary name, the database itself is an ordinary file. Otherwise its
    // path must stay free, since create_symlink fails where something already exists.
    if (std::string(c.link) != kNativesPath) WriteFile(kNativesPath, kOldDatabase);
    std::filesystem::create_symlink(victim, c.link);

    std::string message;
    EXPECT_TRUE(Updates.UpdateNativeDB(message)) << message;
    EXPECT_EQ(ReadFile(kNativesPath), kNewDatabase);
    // symlink_status looks at the path without following it. A plain is_regular_file would follow
    // a link that was left in place and pass as well.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(kNativesPath)));
    if (c.victimExists) {
      EXPECT_EQ(ReadFile(victim), kOldDatabase);
      struct stat info {};
      ASSERT_EQ(stat(victim.c_str(), &info), 0);
      // The mask drops the file type bits, leaving the permissions to compare with the 0640 set
      // above.
      EXPECT_EQ(info.st_mode & 07777, 0640u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(victim)) << "nothing is created through the link";
    }
  }
}

// A server that keeps sending, a few bytes a second, never trips the
// low-speed limit; each request's total limit ends it, the tag list's and
// the database's each on its own.
TEST_F(NativeDBDownload, EachRequestEndsAtItsOwnTotalLimit) {
  // A default-constructed object holds the limits used in production, whatever short ones the
  // fixture has set for the tests.
  RequestTimeLimits product;
  EXPECT_EQ(product.tagsTotalSeconds, 15);
  EXPECT_EQ(product.nativeDBTotalSeconds, 120);

  struct Case {
    const char* what;
    long tagsSeconds;
    long databaseSeconds;
    double tagsTrickle;      // seconds per byte of the 20-byte tag list
    double databaseTrickle;  // seconds per byte of the 13-byte database
    bool tagsEnd;            // whether each request runs to its end
    bool databaseEnds;
  };
  // Each case gives one request a limit of 1 s and the other 30 s. The request meant to finish
  // also needs more than a second, 20 bytes at 0.1 s or 2 s for the tag list, so it would be cut
  // off if the two limits were swapped or shared.
  const Case cases[] = {
      {"database cut off", 30, 1, 0.1, 0.4, true, false},
      {"tag list cut off", 1, 30, 0.3, 0.1, false, true},
  };
  const std::string timedOut = "HTTP request failed: " + CurlText(28);  // CURLE_OPERATION_TIMEDOUT
  LocalServer& server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first three values are the fixture's own; only the two total limits change from case to
    // case.
    SetRequestTimeLimits({5, 1, 2, c.tagsSeconds, c.databaseSeconds});
    WriteFile(kNativesPath, kOldDatabase);
    server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}])", 0, -1, c.tagsTrickle});
    server.Reply("/natives.json", {200, {}, kNewDatabase, 0, -1, c.databaseTrickle});

    auto start = std::chrono::steady_clock::now();
    std::string message;
    EXPECT_EQ(Updates.CheckPluginUpdate(message), c.tagsEnd);
    EXPECT_EQ(message, c.tagsEnd ? "v0.3.0" : timedOut);
    auto tagsTime = std::chrono::steady_clock::now() - start;

    start = std::chrono::steady_clock::now();
    // The tag check left its text here, and a successful database update does not touch the
    // message, so without clearing it the comparison with an empty string would fail.
    message.clear();
    EXPECT_EQ(Updates.UpdateNativeDB(message), c.databaseEnds);
    EXPECT_EQ(message, c.databaseEnds ? "" : timedOut);
    // The part that arrived before the cut-off must not reach the database file.
    EXPECT_EQ(ReadFile(kNativesPath), c.databaseEnds ? kNewDatabase : kOldDatabase);
    auto databaseTime = std::chrono::steady_clock::now() - start;

    // Cut off well before the whole body would have arrived (6 and 5.2 s).
    if (!c.tagsEnd) { EXPECT_LT(tagsTime, std::chrono::seconds(4)); }
    // The bound applies only to a request that is cut off; one that runs to its end takes as long
    // as its trickle needs.
    if (!c.databaseEnds) { EXPECT_LT(databaseTime, std::chrono::seconds(4)); }
  }
}

}  // namespace
