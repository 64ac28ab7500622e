// The whole-file writer next to links: a link at the temporary file's old
// fixed name, at the target or at the name the old file is kept under never
// lets a write, or a change of mode, reach the file it points to.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_replace.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteBytes(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::vector<std::string> TemporaryFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tarvik-replace-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    game_ = root_ / "game";
    outside_ = root_ / "outside";
    fs::create_directories(game_);
    fs::create_directories(outside_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, game_, outside_;
};

TEST_F(FileReplaceTest, LinksAreReplacedNeverWrittenThrough) {
  enum class Link { kOldTemporaryName, kTarget, kKeptOldName };
  struct Case {
    const char* what;
    Link at;
    bool dangling;  // the link points to a name that does not exist
  };
  const Case cases[] = {
      {"link at <file>.tmp", Link::kOldTemporaryName, false},
      {"dangling link at <file>.tmp", Link::kOldTemporaryName, true},
      {"link at the file", Link::kTarget, false},
      {"dangling link at the file", Link::kTarget, true},
      {"link at the name the old file is kept under", Link::kKeptOldName, false},
  };
  const std::string kOutsideText = "the user's own file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game_);
    fs::remove_all(outside_);
    fs::create_directories(game_);
    fs::create_directories(outside_);
    const fs::path target = game_ / "Settings.json";
    const fs::path victim = outside_ / "victim.txt";
    if (!c.dangling) {
      WriteBytes(victim, kOutsideText);
      ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    }
    if (c.at != Link::kTarget) {
      WriteBytes(target, "old\n");
      ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    }
    const fs::path links[] = {game_ / "Settings.json.tmp", target, game_ / "Settings.json.bad"};
    fs::create_symlink(victim, links[static_cast<int>(c.at)]);

    std::string keepOldAs = c.at == Link::kKeptOldName ? (game_ / "Settings.json.bad").string() : std::string();
    ASSERT_TRUE(WriteFileWhole(target.string(), "new\n", keepOldAs));

    EXPECT_EQ(ReadBytes(target), "new\n");
    EXPECT_TRUE(S_ISREG(ModeOf(target))) << "the target is a file of its own";
    if (c.at != Link::kTarget) {
      EXPECT_EQ(ModeOf(target) & 07777, 0604u) << "the old file's mode is kept";
    }
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "nothing is created through the link";
    } else {
      EXPECT_EQ(ReadBytes(victim), kOutsideText);
      EXPECT_EQ(ModeOf(victim) & 07777, 0640u);
    }
    if (c.at == Link::kKeptOldName) {
      EXPECT_EQ(ReadBytes(game_ / "Settings.json.bad"), "old\n");
    }
    std::vector<std::string> expected;
    if (c.at == Link::kOldTemporaryName) expected.push_back("Settings.json.tmp");
    EXPECT_EQ(TemporaryFilesIn(game_), expected) << "only the planted link is left";
  }
}

// Every write takes a fresh name beside its target.
TEST_F(FileReplaceTest, TemporaryFilesAreFreshAndExclusive) {
  const std::string target = (game_ / "PLAYER.lua").string();
  TemporaryFile first = CreateTemporaryFileFor(target);
  TemporaryFile second = CreateTemporaryFileFor(target);
  ASSERT_NE(first.file, nullptr);
  ASSERT_NE(second.file, nullptr);
  EXPECT_NE(first.path, second.path);
  // The folder's own short name, whatever the target's: a target named up to
  // the file systems' 255 bytes still gets a temporary file that fits.
  EXPECT_EQ(first.path.rfind((game_ / kTemporaryNamePrefix).string(), 0), 0u) << first.path;
  EXPECT_EQ(fs::path(first.path).filename().string().size(), kTemporaryNameLength) << first.path;
  std::fclose(first.file);
  std::fclose(second.file);
  EXPECT_EQ(TemporaryFilesIn(game_).size(), 2u);
  const std::string longest = (game_ / (std::string(251, 'n') + ".lua")).string();
  EXPECT_TRUE(WriteFileWhole(longest, "kept")) << "a name of 255 bytes is written through its temporary file";
  EXPECT_EQ(TemporaryFilesIn(game_).size(), 2u) << "and the temporary file is gone";

  // No folder to create it in: no file.
  ASSERT_EQ(CreateTemporaryFileFor((game_ / "missing" / "x.lua").string()).file, nullptr);
}

}  // namespace
