// The options every request sets, read off libcurl's setopt on the way in,
// and a cancelled transfer.
#include <cstdarg>
#include <map>

#include "updates/update_steps.h"
#include "updates/updates_controller.h"
#include "updates_fixture.h"

namespace {

curl::EasySetopt realSetopt = nullptr;
// The value of every long option of the requests, the last one set.
std::map<curl::Option, long> longOptions;

// Forwards each option to libcurl by the type its number says.
curl::Code RecordingSetopt(curl::Handle* handle, curl::Option option, ...) {
  va_list arguments;
  va_start(arguments, option);
  curl::Code code;
  if (option < 10000) {
    long value = va_arg(arguments, long);
    longOptions[option] = value;
    code = realSetopt(handle, option, value);
  } else if (option < 20000) {
    code = realSetopt(handle, option, va_arg(arguments, void*));
  } else {
    code = realSetopt(handle, option, va_arg(arguments, void (*)()));
  }
  va_end(arguments);
  return code;
}

class RequestOptions : public UpdatesTest {
 protected:
  void SetUp() override {
    UpdatesTest::SetUp();
    ASSERT_TRUE(Updates.LoadCurl());
    realSetopt = CurlFunctions.easy_setopt;
    CurlFunctions.easy_setopt = RecordingSetopt;
    longOptions.clear();
  }
  void TearDown() override {
    if (realSetopt != nullptr) CurlFunctions.easy_setopt = realSetopt;
    UpdatesTest::TearDown();
  }
};

constexpr curl::Option kSslVerifyPeer = 64;
constexpr curl::Option kSslOptions = 216;
constexpr long kNoRevoke = 1L << 1;
constexpr long kRevokeBestEffort = 1L << 3;

// Revocation is checked best effort: a revocation server out of reach does
// not fail the check, a revoked certificate does, and it is never turned off.
TEST_F(RequestOptions, BothChecksVerifyThePeerWithBestEffortRevocation) {
  LocalServer& server = StartServer();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}])"});
  server.Reply("/natives.json", {304, {}, ""});
  std::string message;
  Updates.CheckPluginUpdate(message);
  EXPECT_EQ(message, "v0.2.0");
  std::map<curl::Option, long> tagsOptions = longOptions;
  longOptions.clear();
  Updates.UpdateNativeDB(message);
  EXPECT_EQ(message, "You already have the latest version of NativeDB");
  for (const auto& options : {tagsOptions, longOptions}) {
    ASSERT_EQ(options.count(kSslVerifyPeer), 1u);
    EXPECT_EQ(options.at(kSslVerifyPeer), 1);
    ASSERT_EQ(options.count(kSslOptions), 1u);
    EXPECT_EQ(options.at(kSslOptions) & kRevokeBestEffort, kRevokeBestEffort);
    EXPECT_EQ(options.at(kSslOptions) & kNoRevoke, 0);
  }
}

// A transfer whose cancel flag is set ends at libcurl's first progress
// report, as a transfer error, and the database stays as it was.
TEST_F(RequestOptions, CancelledTransfersEndAsTransferErrors) {
  LocalServer& server = StartServer();
  ScriptedReply silent;
  silent.stallSeconds = 30;
  server.Reply("/tags", silent);
  server.Reply("/natives.json", silent);
  WriteFile(kNativesPath, "old");
  const std::atomic<bool> cancel{true};
  const std::string aborted = "HTTP request failed: " + CurlText(curl::kAbortedByCallback);

  auto started = std::chrono::steady_clock::now();
  PluginCheck tags;
  FetchPluginCheck(tags, &cancel);
  EXPECT_FALSE(tags.newer);
  EXPECT_EQ(tags.message, aborted);

  std::string message;
  NativeDBCheck download = PrepareNativeDBCheck(message);
  ASSERT_NE(download.file, nullptr);
  FetchNativeDB(download, &cancel);
  EXPECT_FALSE(FinishNativeDBCheck(download, message));
  EXPECT_EQ(message, aborted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "not the 30 s of the stall";
  EXPECT_EQ(ReadFile(kNativesPath), "old");
  EXPECT_TRUE(TemporaryFilesLeft().empty());
  EXPECT_EQ(StoredETag(), "W/\"\"") << "only the default was stored";
}

}  // namespace
