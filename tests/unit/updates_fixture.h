// Shared set-up of the update tests: a fresh game folder as the current
// directory, a scripted server on 127.0.0.1 that both endpoints point at, and
// short time limits so that a stalled transfer fails within a second or two.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings_store.h"
#include "local_server.h"
#include "updates/curl_library.h"
#include "updates/request.h"
#include "updates/updates_controller.h"

class UpdatesTest : public ::testing::Test {
 protected:
  static constexpr const char* kNativesPath = "Tarvik/Natives.json";
  static constexpr const char* kETagSetting = "nativedb_etag";

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-updates-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/Tarvik");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);

    // The settings are the process's own and outlive a test: no entity tag
    // is stored, as in a fresh Settings.json, whatever a test before stored.
    Settings.SetValue(kETagSetting, nullptr);
    savedLimits_ = GetRequestTimeLimits();
    // Short enough for the stall tests, long enough for a busy machine.
    SetRequestTimeLimits({5, 1, 2});
    // Nothing reaches beyond the loopback address, even a test that forgets
    // to start its server: by default both endpoints refuse the connection.
    PointEndpointsAt("http://127.0.0.1:" + std::to_string(LocalServer::UnusedPort()));
  }

  void TearDown() override {
    unsetenv("TARVIK_TAGS_URL");
    unsetenv("TARVIK_NATIVEDB_URL");
    SetRequestTimeLimits(savedLimits_);
    server_.reset();
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  LocalServer& StartServer(LocalServer::Scheme scheme = LocalServer::Scheme::kHttp) {
    server_ = std::make_unique<LocalServer>(scheme);
    EXPECT_TRUE(server_->Started()) << server_->Log();
    setenv("TARVIK_TAGS_URL", server_->Url("/tags").c_str(), 1);
    setenv("TARVIK_NATIVEDB_URL", server_->Url("/natives.json").c_str(), 1);
    return *server_;
  }

  static void PointEndpointsAt(const std::string& base) {
    setenv("TARVIK_TAGS_URL", (base + "/tags").c_str(), 1);
    setenv("TARVIK_NATIVEDB_URL", (base + "/natives.json").c_str(), 1);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }

  static void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // The temporary files left in Tarvik/, whatever their names.
  static std::vector<std::string> TemporaryFilesLeft() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("Tarvik")) {
      std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
  }

  // The stored entity tag as the settings document holds it; "<missing>"
  // when the key is absent (read without storing a default).
  static std::string StoredETag() {
    nlohmann::json document = nlohmann::json::parse(Settings.Serialize(), nullptr, false);
    auto member = document.find(kETagSetting);
    if (member == document.end() || !member->is_string()) return "<missing>";
    return member->get<std::string>();
  }

  // libcurl's own text for a result code, as the messages quote it; loads
  // libcurl as a check would, when no check has run yet.
  static std::string CurlText(curl::Code code) {
    if (CurlFunctions.module == nullptr) Updates.LoadCurl();
    return CurlFunctions.module != nullptr ? CurlFunctions.easy_strerror(code) : "<libcurl not loaded>";
  }

  std::string folder_;
  std::filesystem::path previous_;
  RequestTimeLimits savedLimits_;
  std::unique_ptr<LocalServer> server_;
};
