// Finding libcurl at run time: a library that lacks a function is released
// and the next name tried; without any library both checks say so, and a
// library that appears later is picked up by the next check.
#include <dlfcn.h>

#include "updates/updates_controller.h"
#include "updates_fixture.h"

namespace {

class CurlLibrarySearch : public UpdatesTest {
 protected:
  void SetUp() override {
    UpdatesTest::SetUp();
    savedNames_ = CurlLibraryNames();
    ASSERT_TRUE(Updates.LoadCurl()) << "the system's libcurl should load";
    systemCurl_ = SystemCurlPath();
    ReleaseCurl();
  }

  void TearDown() override {
    SetCurlLibraryNames(savedNames_);
    // The process's libcurl from the usual names again, not from a file in
    // this test's folder: the loader would go on naming the library by that
    // file, gone with the folder, and the next test could not find it.
    ReleaseCurl();
    Updates.LoadCurl();
    UpdatesTest::TearDown();
  }

  // The file the process-wide load found, resolved through one of its functions.
  static std::string SystemCurlPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(CurlFunctions.easy_init), &info) == 0) return "";
    return info.dli_fname;
  }

  static bool IsLoaded(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
  }

  std::vector<std::string> savedNames_;
  std::string systemCurl_;
};

TEST_F(CurlLibrarySearch, LibraryWithoutEveryFunctionIsReleased) {
  ASSERT_FALSE(IsLoaded(TARVIK_PARTIAL_CURL));
  SetCurlLibraryNames({folder_ + "/no-such-libcurl.so", TARVIK_PARTIAL_CURL, systemCurl_});

  EXPECT_TRUE(Updates.LoadCurl());
  EXPECT_FALSE(IsLoaded(TARVIK_PARTIAL_CURL));
  // Every function comes from the library that has them all.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(CurlFunctions.slist_append), &info), 0);
  EXPECT_EQ(std::string(info.dli_fname), systemCurl_);

  LocalServer& server = StartServer();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}])"});
  server.Reply("/natives.json", {200, {{"ETag", "\"new\""}}, "{}"});
  std::string message;
  EXPECT_TRUE(Updates.CheckPluginUpdate(message));
  EXPECT_EQ(message, "v0.3.0");
  EXPECT_TRUE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(ReadFile(kNativesPath), "{}");
}

TEST_F(CurlLibrarySearch, NoLibraryUntilOneAppears) {
  const std::string appearing = folder_ + "/libcurl-later.so";
  SetCurlLibraryNames({TARVIK_PARTIAL_CURL, appearing});
  LocalServer& server = StartServer();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}])"});
  server.Reply("/natives.json", {200, {{"ETag", "\"new\""}}, "{}"});
  WriteFile(kNativesPath, "{\"old\": {}}");
  Settings.SetString("nativedb_etag", "W/\"old\"");

  EXPECT_FALSE(Updates.LoadCurl());
  std::string message = "left over";
  EXPECT_FALSE(Updates.CheckPluginUpdate(message));
  EXPECT_EQ(message, "Error: libcurl.dll not found!");
  message = "left over";
  EXPECT_FALSE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(message, "Error: libcurl.dll not found!");
  EXPECT_EQ(ReadFile(kNativesPath), "{\"old\": {}}");
  EXPECT_EQ(StoredETag(), "W/\"old\"");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(CurlFunctions.module, nullptr);

  ASSERT_FALSE(systemCurl_.empty());
  std::filesystem::create_symlink(systemCurl_, appearing);
  message.clear();
  EXPECT_TRUE(Updates.CheckPluginUpdate(message));
  EXPECT_EQ(message, "v0.3.0");
  EXPECT_NE(CurlFunctions.module, nullptr);
  EXPECT_TRUE(Updates.UpdateNativeDB(message));
  EXPECT_EQ(ReadFile(kNativesPath), "{}");
}

}  // namespace
