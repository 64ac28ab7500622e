// The release-tag check against a scripted local server: the tag list's
// shapes, the service's error object, malformed replies, transfer errors,
// the time limit and certificate verification.
#include <chrono>

#include "updates/updates_controller.h"
#include "updates_fixture.h"

namespace {

using TagsCheck = UpdatesTest;

TEST_F(TagsCheck, ReadsTheNewestTagOfTheReply) {
  struct Case {
    const char* what;
    int status;
    const char* body;
    bool result;
    const char* message;
  };
  const Case cases[] = {
      {"built-in version newest", 200, R"([{"name": "v0.2.0"}, {"name": "v0.1.0"}])", false, "v0.2.0"},
      {"newer first", 200, R"([{"name": "v0.3.0"}, {"name": "v0.2.0"}])", true, "v0.3.0"},
      {"built-in version not listed", 200, R"([{"name": "v0.3.0"}])", true, "v0.3.0"},
      {"empty list", 200, "[]", false, ""},
      {"first without name", 200, R"([{"commit": {}}, {"name": "v0.3.0"}])", false, ""},
      {"first name not text", 200, R"([{"name": 3}, {"name": "v0.3.0"}])", false, ""},
      {"non-object first", 200, R"(["v0.9.0", {"name": "v0.3.0"}])", false, ""},
      // The status is not examined: the body tells what happened.
      {"error object", 404, R"({"message": "Not Found", "documentation_url": "x"})", false,
       "Server responded with error: Not Found"},
      {"object without message", 200, R"({"name": "v0.3.0"})", false, ""},
      {"other JSON", 200, "42", false, ""},
      {"not JSON", 200, "<html>rate limited</html>", false, "HTTP request failed: Malformed server response"},
      {"JSON with a comment", 200, "/* c */ []", false, "HTTP request failed: Malformed server response"},
      {"empty body", 200, "", false, "HTTP request failed: Malformed server response"},
  };
  LocalServer& server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.Reply("/tags", {c.status, {{"Content-Type", "application/json"}}, c.body});
    std::string message;
    EXPECT_EQ(Updates.CheckPluginUpdate(message), c.result);
    EXPECT_EQ(message, c.message);
  }
}

TEST_F(TagsCheck, SendsTheTwoCommonHeaders) {
  LocalServer& server = StartServer();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}])"});
  std::string message;
  Updates.CheckPluginUpdate(message);

  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/tags");
  EXPECT_EQ(requests[0].Header("User-Agent"), "TK/1.0");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_FALSE(requests[0].HasHeader("If-None-Match"));
}

TEST_F(TagsCheck, FollowsRedirects) {
  LocalServer& server = StartServer();
  server.Reply("/tags", {302, {{"Location", "/moved/tags"}}, ""});
  server.Reply("/moved/tags", {200, {}, R"([{"name": "v0.4.0"}])"});
  std::string message;
  EXPECT_TRUE(Updates.CheckPluginUpdate(message));
  EXPECT_EQ(message, "v0.4.0");
}

TEST_F(TagsCheck, RefusedConnectionIsATransferError) {
  // SetUp points the endpoints at a port where nothing listens.
  std::string message = "left over";
  EXPECT_FALSE(Updates.CheckPluginUpdate(message));
  EXPECT_EQ(message, "HTTP request failed: " + CurlText(7));  // CURLE_COULDNT_CONNECT
}

TEST_F(TagsCheck, StalledServerHitsTheTimeLimit) {
  LocalServer& server = StartServer();
  server.Reply("/tags", {200, {}, "[]", /*stallSeconds=*/60, /*stallAfter=*/-1});
  auto start = std::chrono::steady_clock::now();
  std::string message;
  EXPECT_FALSE(Updates.CheckPluginUpdate(message));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(message, "HTTP request failed: " + CurlText(28));  // CURLE_OPERATION_TIMEDOUT
  EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(TagsCheck, SelfSignedCertificateIsRejected) {
  LocalServer& server = StartServer(LocalServer::Scheme::kHttps);
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}])"});
  server.Reply("/natives.json", {200, {{"ETag", "\"abc\""}}, "{}"});
  WriteFile(kNativesPath, "{\"old\": {}}");
  Settings.SetString("nativedb_etag", "W/\"old\"");
  const std::string expected = "HTTP request failed: " + CurlText(60);  // CURLE_PEER_FAILED_VERIFICATION

  std::string message;
  EXPECT_FALSE(Updates.CheckPluginUpdate(message));
  EXPECT_EQ(message, expected);
  message.clear();
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, expected);
  EXPECT_EQ(ReadFile(kNativesPath), "{\"old\": {}}");
  EXPECT_EQ(StoredETag(), "W/\"old\"");
  // The handshake failed, so no request got through.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
