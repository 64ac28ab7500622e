// A temporary folder for script files and the log records of a test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "log_capture.h"
#include "runtime/lua_script.h"

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tarvik-scripts-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes the file and returns its path.
  std::string Write(const std::string& name, const std::string& code) const {
    std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << code;
    return path;
  }

  // A script over a file holding code, not yet loaded.
  std::unique_ptr<LuaScript> Make(const std::string& code, const std::string& name = "script.lua") const {
    return std::make_unique<LuaScript>(Write(name, code));
  }

  std::filesystem::path folder_;
  LogCapture log_;
};
