// The native database download against a scripted local server: the
// conditional GET with the stored entity tag, and Natives.json replaced only
// by a complete 200 reply whose body is a JSON object.
#include <chrono>

#include "updates/updates_controller.h"
#include "updates_fixture.h"

namespace {

using NativeDBDownload = UpdatesTest;

const char kOldDatabase[] =
    "{\"PLAYER\": {\"0x275F255ED201B937\": {\"name\": \"GET_PLAYER_PED\", \"return_type\": \"Ped\", \"params\": []}}}";
const char kNewDatabase[] = "{\"NEW\": {}}\n";

TEST_F(NativeDBDownload, StoresTheTagAndSendsItBackNextTime) {
  LocalServer& server = StartServer();
  Settings.SetString("nativedb_etag", "W/\"\"");
  server.Reply("/natives.json", {200, {{"ETag", "\"abc123\""}}, kNewDatabase});

  std::string message = "untouched";
  EXPECT_TRUE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(ReadFile(kNativesPath), kNewDatabase);
  EXPECT_FALSE(Exists(kTemporaryPath));
  EXPECT_EQ(StoredETag(), "W/\"abc123\"");

  server.Reply("/natives.json", {304, {{"ETag", "\"abc123\""}}, ""});
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "You already have the latest version of NativeDB");
  EXPECT_EQ(ReadFile(kNativesPath), kNewDatabase);
  EXPECT_FALSE(Exists(kTemporaryPath));
  EXPECT_EQ(StoredETag(), "W/\"abc123\"");

  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.path, "/natives.json");
    EXPECT_EQ(request.Header("User-Agent"), "TK/1.0");
    EXPECT_EQ(request.Header("Accept"), "application/json");
  }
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
  const Case cases[] = {
      {"W/\"\"", "\"abc\"", "W/\"abc\""},
      {"W/\"\"", "W/\"abc\"", "W/\"abc\""},
      {"W/\"\"", nullptr, "W/\"\""},
      {"W/\"kept\"", nullptr, "W/\"kept\""},
  };
  LocalServer& server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.etag != nullptr ? c.etag : "no ETag");
    Settings.SetString("nativedb_etag", c.stored);
    ScriptedReply reply{200, {}, kNewDatabase};
    if (c.etag != nullptr) reply.headers.push_back({"ETag", c.etag});
    server.Reply("/natives.json", reply);
    std::string message;
    EXPECT_TRUE(Updates.UpdateNativeDB(message)) << message;
    EXPECT_EQ(StoredETag(), c.after);
    EXPECT_EQ(server.Requests().back().Header("If-None-Match"), c.stored);
  }
}

TEST_F(NativeDBDownload, ShorterDatabaseReplacesTheWholeFile) {
  LocalServer& server = StartServer();
  WriteFile(kNativesPath, std::string(kOldDatabase) + std::string(4096, ' '));
  server.Reply("/natives.json", {200, {{"ETag", "\"short\""}}, "{}"});
  std::string message;
  EXPECT_TRUE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(ReadFile(kNativesPath), "{}");
}

TEST_F(NativeDBDownload, RedirectsAreFollowedAndTheLastTagWins) {
  LocalServer& server = StartServer();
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
  const std::string malformed = "HTTP request failed: Malformed server response";
  const Case cases[] = {
      {"304", {304, {}, ""}, "You already have the latest version of NativeDB"},
      {"404", {404, {{"ETag", "\"missing\""}}, "Not Found"}, "HTTP request failed: 404"},
      {"500 with a JSON body", {500, {}, "{}"}, "HTTP request failed: 500"},
      {"200, broken JSON", {200, {{"ETag", "\"broken\""}}, "{\"NEW\": {"}, malformed},
      {"200, JSON array", {200, {{"ETag", "\"array\""}}, "[1, 2]"}, malformed},
      {"200, empty body", {200, {{"ETag", "\"empty\""}}, ""}, malformed},
      {"stalled mid-body", {200, {{"ETag", "\"stall\""}}, kNewDatabase, 60, 1},
       "HTTP request failed: " + CurlText(28)},
  };
  LocalServer& server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(kNativesPath, kOldDatabase);
    Settings.SetString("nativedb_etag", "W/\"kept\"");
    server.Reply("/natives.json", c.reply);

    auto start = std::chrono::steady_clock::now();
    std::string message = "left over";
    EXPECT_FALSE(Updates.UpdateNativeDB(message));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ReadFile(kNativesPath), kOldDatabase);
    EXPECT_FALSE(Exists(kTemporaryPath));
    EXPECT_EQ(StoredETag(), "W/\"kept\"");
  }
}

TEST_F(NativeDBDownload, RefusedConnectionKeepsTheFile) {
  WriteFile(kNativesPath, kOldDatabase);
  Settings.SetString("nativedb_etag", "W/\"kept\"");
  std::string message;
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "HTTP request failed: " + CurlText(7));  // CURLE_COULDNT_CONNECT
  EXPECT_EQ(ReadFile(kNativesPath), kOldDatabase);
  EXPECT_FALSE(Exists(kTemporaryPath));
  EXPECT_EQ(StoredETag(), "W/\"kept\"");
}

TEST_F(NativeDBDownload, MissingFileIsCreatedEmptyWhenNothingArrives) {
  LocalServer& server = StartServer();
  server.Reply("/natives.json", {404, {}, ""});
  std::string message;
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "HTTP request failed: 404");
  ASSERT_TRUE(Exists(kNativesPath));
  EXPECT_EQ(ReadFile(kNativesPath), "");
}

TEST_F(NativeDBDownload, UnwritableDatabaseFileMakesNoRequest) {
  LocalServer& server = StartServer();
  server.Reply("/natives.json", {200, {}, kNewDatabase});
  Settings.SetString("nativedb_etag", "W/\"kept\"");
  std::filesystem::remove_all("Tarvik");  // the file can be neither opened nor created

  std::string message;
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "Failed to open .\\Tarvik\\Natives.json file!");
  EXPECT_FALSE(Exists(kNativesPath));
  EXPECT_EQ(StoredETag(), "W/\"kept\"");
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
