// The settings store: defaults for missing and mistyped keys, the written
// form, when the file is written, and files that are not a JSON object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings_store.h"

namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tarvik-settings-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "Settings.json").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  void WriteFile(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string ReadFile() const {
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(SettingsStoreTest, MissingFileIsWrittenWithTheBuiltInValues) {
  SettingsStore store(path_);
  EXPECT_EQ(ReadFile(), "{\n    \"autorun\": true,\n    \"menu_hotkey\": 118,\n    \"menu_position\": 0\n}\n");
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

TEST_F(SettingsStoreTest, MissingKeysTakeTheCallersDefaultsAndAreWrittenInByteOrder) {
  WriteFile(R"({"menu_hotkey": 113})");
  SettingsStore store(path_);
  EXPECT_FALSE(store.IsModified());
  EXPECT_EQ(store.GetInt("menu_hotkey", 118), 113);
  EXPECT_EQ(store.GetInt("menu_position", 0), 0);
  EXPECT_TRUE(store.GetBool("autorun", true));
  EXPECT_FALSE(store.GetBool("auto_updates", false));
  std::string etag = "W/\"\"";
  EXPECT_EQ(store.GetString("nativedb_etag", etag), "W/\"\"");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(),
            "{\n    \"auto_updates\": false,\n    \"autorun\": true,\n    \"menu_hotkey\": 113,\n"
            "    \"menu_position\": 0,\n    \"nativedb_etag\": \"W/\\\"\\\"\"\n}\n");
}

TEST_F(SettingsStoreTest, FilesThatAreNotAnObjectAreDiscarded) {
  const char* const bodies[] = {"[]", "42", "null", "not json", "", "{\"a\": 1} x", "// c\n{}", "\"text\""};
  for (const char* body : bodies) {
    WriteFile(body);
    SettingsStore store(path_);
    EXPECT_TRUE(store.IsModified()) << body;
    EXPECT_EQ(store.GetInt("menu_hotkey", 118), 118) << body;
    EXPECT_TRUE(store.GetBool("autorun", true)) << body;
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(ReadFile(), "{\n    \"autorun\": true,\n    \"menu_hotkey\": 118\n}\n") << body;
  }
}

TEST_F(SettingsStoreTest, MistypedMembersAreReplacedByDefaults) {
  WriteFile("\xEF\xBB\xBF{\"autorun\": 1, \"menu_hotkey\": 118.9, \"menu_position\": \"2\", \"nativedb_etag\": 5,"
            " \"extra\": [1, \"\xC3\xA9\"]}");
  SettingsStore store(path_);
  EXPECT_TRUE(store.GetBool("autorun", true)) << "a number is not a boolean";
  EXPECT_EQ(store.GetInt("menu_hotkey", 0), 118);
  EXPECT_EQ(store.GetInt("menu_position", 1), 1);
  std::string etag = "W/\"\"";
  store.GetString("nativedb_etag", etag);
  EXPECT_EQ(etag, "W/\"\"");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(),
            "{\n    \"autorun\": true,\n    \"extra\": [\n        1,\n        \"\xC3\xA9\"\n    ],\n"
            "    \"menu_hotkey\": 118.9,\n    \"menu_position\": 1,\n    \"nativedb_etag\": \"W/\\\"\\\"\"\n}\n");
}

TEST_F(SettingsStoreTest, IntegersSaturateAtTheEdgesOf32Bits) {
  WriteFile(R"({"big": 1e12, "small": -3000000000, "huge": 18446744073709551615, "negative": -7.9})");
  SettingsStore store(path_);
  EXPECT_EQ(store.GetInt("big", 0), 2147483647);
  EXPECT_EQ(store.GetInt("small", 0), -2147483647 - 1);
  EXPECT_EQ(store.GetInt("huge", 0), 2147483647);
  EXPECT_EQ(store.GetInt("negative", 0), -7);
}

TEST_F(SettingsStoreTest, ToggleAndSetters) {
  WriteFile("{}");
  SettingsStore store(path_);
  EXPECT_TRUE(store.Toggle("auto_updates", false));
  EXPECT_FALSE(store.Toggle("auto_updates", false));
  EXPECT_EQ(store.SetInt("menu_position", 2), 2);
  EXPECT_EQ(store.SetString("nativedb_etag", "W/\"abc\""), "W/\"abc\"");
  EXPECT_TRUE(store.IsModified());
}

TEST_F(SettingsStoreTest, UnmodifiedStoreLeavesTheFileAlone) {
  WriteFile("{\"menu_hotkey\":113}");
  auto stamp = fs::last_write_time(path_);
  SettingsStore store(path_);
  EXPECT_EQ(store.GetInt("menu_hotkey", 118), 113);
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(), "{\"menu_hotkey\":113}");
  EXPECT_EQ(fs::last_write_time(path_), stamp);
}

TEST_F(SettingsStoreTest, UnwritableFileKeepsTheSettingsInMemory) {
  SettingsStore store((folder_ / "missing" / "Settings.json").string());
  EXPECT_EQ(store.SetInt("menu_hotkey", 113), 113);
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(store.GetInt("menu_hotkey", 118), 113);
}

TEST_F(SettingsStoreTest, InvalidUtf8IsWrittenReplacedInsteadOfFailing) {
  WriteFile("{}");
  SettingsStore store(path_);
  store.SetString("nativedb_etag", "W/\"\xFF\"");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(), "{\n    \"nativedb_etag\": \"W/\\\"\xEF\xBF\xBD\\\"\"\n}\n");
}

}  // namespace

namespace {

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldFileWhole) {
  WriteFile("{\"menu_hotkey\":113}");
  SettingsStore store(path_);
  store.SetInt("menu_hotkey", 114);
  // The temporary file cannot be created: the write fails before the old file is touched.
  fs::create_directories(path_ + ".tmp");
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(ReadFile(), "{\"menu_hotkey\":113}");
  fs::remove_all(path_ + ".tmp");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(), "{\n    \"menu_hotkey\": 114\n}\n");
}

}  // namespace
