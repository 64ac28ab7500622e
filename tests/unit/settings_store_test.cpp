// The settings store: defaults for missing and mistyped keys, the written
// form, when the file is written, files that are not a JSON object, and
// damaged files (not regular, unreadable, read-only, malformed, too deep).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/settings_store.h"
#include "fifo_watchdog.h"
#include "log_capture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, named after the process and the test so that parallel runs
// do not meet, and the path of a settings file in it that does not exist yet. A test writes the
// bytes it wants at path_, builds a SettingsStore over them, and compares the file, the folder and
// the log afterwards. The file must be written before the store is made, because the constructor
// is what loads it.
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

  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // store opens it.
  void WriteFile(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string ReadFile() const {
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The temporary files left beside the settings, whatever their names.
  std::vector<std::string> TemporaryFilesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(SettingsStoreTest, MissingFileIsWrittenWithTheBuiltInValues) {
  // Nothing is read or saved explicitly: by default the constructor itself writes a missing file.
  SettingsStore store(path_);
  EXPECT_EQ(ReadFile(), "{\n    \"autorun\": true,\n    \"menu_hotkey\": 118,\n    \"menu_position\": 0\n}\n");
  EXPECT_TRUE(TemporaryFilesLeft().empty());
}

// A store made while a library loads leaves a missing file for later, and
// then takes a file that has appeared meanwhile instead of writing over it.
TEST_F(SettingsStoreTest, MissingFileLeftForLaterIsWrittenOnlyWhenAsked) {
  SettingsStore later(path_, SettingsStore::MissingFile::kWriteLater);
  EXPECT_FALSE(fs::exists(path_));
  later.WriteIfMissing();
  EXPECT_EQ(ReadFile(), "{\n    \"autorun\": true,\n    \"menu_hotkey\": 118,\n    \"menu_position\": 0\n}\n");

  fs::remove(path_);
  SettingsStore meanwhile(path_, SettingsStore::MissingFile::kWriteLater);
  // The file appears after the store was made. WriteIfMissing must then load it, which the 113
  // below shows: the caller's default is 118.
  WriteFile(R"({"menu_hotkey": 113})");
  meanwhile.WriteIfMissing();
  EXPECT_EQ(ReadFile(), R"({"menu_hotkey": 113})");
  EXPECT_EQ(meanwhile.GetInt("menu_hotkey", 118), 113);
}

TEST_F(SettingsStoreTest, MissingKeysTakeTheCallersDefaultsAndAreWrittenInByteOrder) {
  WriteFile(R"({"menu_hotkey": 113})");
  SettingsStore store(path_);
  EXPECT_FALSE(store.IsModified());
  // Each getter that misses its key also puts the caller's default into the store. That is why
  // Save writes five keys although the file held one and the store was unmodified after loading.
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
  // Text after the object and a comment before it spoil the whole file: the "a" of the sixth body
  // does not survive into the saved settings.
  const char* const bodies[] = {"[]", "42", "null", "not json", "", "{\"a\": 1} x", "// c\n{}", "\"text\""};
  for (const char* body : bodies) {
    WriteFile(body);
    SettingsStore store(path_);
    // Checked before a getter runs, so the flag comes from the load itself and not from a default
    // added later.
    EXPECT_TRUE(store.IsModified()) << body;
    EXPECT_EQ(store.GetInt("menu_hotkey", 118), 118) << body;
    EXPECT_TRUE(store.GetBool("autorun", true)) << body;
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(ReadFile(), "{\n    \"autorun\": true,\n    \"menu_hotkey\": 118\n}\n") << body;
  }
}

TEST_F(SettingsStoreTest, MistypedMembersAreReplacedByDefaults) {
  // The text starts with a UTF-8 byte order mark, which the load has to skip. "extra" is a key
  // without a rule: it is kept, and its non-ASCII letter is written back as the same two bytes,
  // not as an escape.
  WriteFile("\xEF\xBB\xBF{\"autorun\": 1, \"menu_hotkey\": 118.9, \"menu_position\": \"2\", \"nativedb_etag\": 5,"
            " \"extra\": [1, \"\xC3\xA9\"]}");
  SettingsStore store(path_);
  EXPECT_TRUE(store.GetBool("autorun", true)) << "a number is not a boolean";
  // The defaults passed here differ from the results on purpose: 0 gives 118, and 1 gives 0 below.
  // Refused values were already replaced at load by the store's own defaults, so the getter finds
  // the key present and ignores the caller's default.
  EXPECT_EQ(store.GetInt("menu_hotkey", 0), 118) << "a key code has no fraction";
  EXPECT_EQ(store.GetInt("menu_position", 1), 0);
  // GetString takes the default in a variable and leaves the result there too, so the stored value
  // overwrites W/"x".
  std::string etag = "W/\"x\"";
  store.GetString("nativedb_etag", etag);
  EXPECT_EQ(etag, "W/\"\"");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(),
            "{\n    \"autorun\": true,\n    \"extra\": [\n        1,\n        \"\xC3\xA9\"\n    ],\n"
            "    \"menu_hotkey\": 118,\n    \"menu_position\": 0,\n    \"nativedb_etag\": \"W/\\\"\\\"\"\n}\n");
}

// Every value a setting's rule refuses gets one WARNING with the value found
// and the one used; the file is kept as Settings.json.bad at the save, so the
// user's text is not lost. Values the rules take stay as written.
TEST_F(SettingsStoreTest, RefusedValuesAreNamedReplacedAndKept) {
  struct Case {
    const char* key;
    const char* written;
    const char* expected;  // null: the value is taken
    const char* used;
  };
  const char* const kBoolean = "true or false";
  const char* const kHotkey = "a key code from 1 to 254 that the menu does not step with";
  const char* const kPosition = "a whole number (0 left, 1 center, 2 right)";
  const char* const kLimit = "a whole number of milliseconds (0 or less turns the guard off)";
  // The rules look at value as well as type: 118.0 is taken because it is whole, while 1.5 is
  // refused. The hotkeys 96, 8 and 17 lie inside 1 to 254 and are refused as keys the menu steps
  // with. Rows with a null expected text must load without a record.
  const Case cases[] = {
      {"autorun", "0", kBoolean, "true"},
      {"autorun", "null", kBoolean, "true"},
      {"auto_updates", "\"yes\"", kBoolean, "false"},
      {"reload_on_change", "[true]", kBoolean, "false"},
      {"script_time_limit_ms", "\"10000\"", kLimit, "5000"},
      {"script_time_limit_ms", "0.5", kLimit, "5000"},
      {"script_time_limit_ms", "1e300", kLimit, "5000"},
      {"script_time_limit_ms", "-3000000000", kLimit, "5000"},
      {"menu_hotkey", "-1", kHotkey, "118"},
      {"menu_hotkey", "1e300", kHotkey, "118"},
      {"menu_hotkey", "1.5", kHotkey, "118"},
      {"menu_hotkey", "0", kHotkey, "118"},
      {"menu_hotkey", "255", kHotkey, "118"},
      {"menu_hotkey", "96", kHotkey, "118"},
      {"menu_hotkey", "8", kHotkey, "118"},
      {"menu_hotkey", "17", kHotkey, "118"},
      {"menu_hotkey", "{\"key\": 118}", kHotkey, "118"},
      {"menu_position", "\"2\"", kPosition, "0"},
      {"menu_position", "1.5", kPosition, "0"},
      {"nativedb_etag", "5", "text", "\"W/\\\"\\\"\""},
      {"nativedb_etag", "null", "text", "\"W/\\\"\\\"\""},
      {"menu_hotkey", "113", nullptr, nullptr},
      {"menu_hotkey", "254", nullptr, nullptr},
      {"menu_hotkey", "118.0", nullptr, nullptr},
      {"menu_position", "2", nullptr, nullptr},
      {"menu_position", "5", nullptr, nullptr},
      {"script_time_limit_ms", "0", nullptr, nullptr},
      {"script_time_limit_ms", "-1", nullptr, nullptr},
      {"nativedb_etag", "\"W/\\\"abc\\\"\"", nullptr, nullptr},
      {"autorun", "false", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.written);
    // Removes the copy left by the previous row, so that the one compared below can come only from
    // this row's save.
    fs::remove_all(path_ + ".bad");
    // "mine" is a key the store has no rule for; it shows that refusing one member leaves its
    // neighbours alone.
    const std::string text = std::string("{\"mine\": 1, \"") + c.key + "\": " + c.written + "}";
    WriteFile(text);
    LogCapture log;
    SettingsStore store(path_);
    store.ReportLoadProblems();
    // Serialize is read before a getter has run, so a replaced value seen here was put in by the
    // load.
    nlohmann::json member = nlohmann::json::parse(store.Serialize())[c.key];
    if (c.expected == nullptr) {
      EXPECT_TRUE(log.Records().empty());
      EXPECT_FALSE(store.IsModified());
      EXPECT_EQ(member, nlohmann::json::parse(c.written));
      continue;
    }
    // The value found is passed through parse and dump because the record shows it in that form:
    // {"key": 118} is reported as {"key":118}.
    EXPECT_EQ(log.Messages(el::Level::Warning),
              std::vector<std::string>{path_ + ": " + c.key + " is " + nlohmann::json::parse(c.written).dump() +
                                       ", not " + c.expected + ": " + c.used + " is used, and the file is kept as " +
                                       path_ + ".bad when the settings are saved"});
    // The check above looks at warnings; this one also rules out records of other levels.
    EXPECT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(member, nlohmann::json::parse(c.used)) << "the default replaces it at once";
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(nlohmann::json::parse(ReadFile())[c.key], nlohmann::json::parse(c.used));
    EXPECT_EQ(nlohmann::json::parse(ReadFile())["mine"], 1);
    std::ifstream bad(path_ + ".bad", std::ios::binary);
    std::stringstream kept;
    kept << bad.rdbuf();
    EXPECT_EQ(kept.str(), text) << "the user's file is kept whole";
  }
}

// A file saved as UTF-16 is named as such, and no byte of a file that is not
// ASCII reaches the log as it stands.
TEST_F(SettingsStoreTest, Utf16AndStrayBytesAreNamedNotCopied) {
  // Widens ASCII to UTF-16 by putting a zero byte beside each character: '{' becomes 7B 00 in
  // little-endian order and 00 7B in big-endian. The braces build two-character strings, so the
  // zero byte is kept and does not end the text.
  auto utf16 = [](const std::string& ascii, bool mark, bool bigEndian) {
    std::string text = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) text += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return text;
  };
  const std::string kUtf16 = path_ + " is malformed (it is saved as UTF-16, a text editor's \"Unicode\"; save it as UTF-8)";
  struct Case {
    const char* what;
    std::string content;
    std::string record;  // how the WARNING starts
  };
  // The Latin-1 byte is at column 13: the brace, the quoted key, the colon and the space take the
  // 12 columns before it.
  const Case cases[] = {
      {"UTF-16 LE with its mark", utf16("{\"autorun\": false}", true, false), kUtf16},
      {"UTF-16 BE with its mark", utf16("{\"autorun\": false}", true, true), kUtf16},
      {"UTF-16 LE without a mark", utf16("{\"autorun\": false}", false, false), kUtf16},
      {"Latin-1 byte", "{\"autorun\": \xE9}", path_ + " is malformed (parse error at line 1, column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path_ + ".bad");
    WriteFile(c.content);
    LogCapture log;
    SettingsStore store(path_);
    store.ReportLoadProblems();
    std::vector<std::string> warnings = log.Messages(el::Level::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].substr(0, c.record.size()), c.record) << warnings[0];
    for (char byte : warnings[0]) {
      // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
      // it is unsigned, they fail the second.
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "raw byte " << static_cast<int>(static_cast<unsigned char>(byte));
    }
    // The text says false in the UTF-16 rows, so true shows that the file was reported but none of
    // its values were used.
    EXPECT_TRUE(store.GetBool("autorun", true));
    EXPECT_TRUE(store.Save());
    std::ifstream bad(path_ + ".bad", std::ios::binary);
    std::stringstream kept;
    kept << bad.rdbuf();
    EXPECT_TRUE(kept.str() == c.content) << "the file is kept whole";
  }
}

TEST_F(SettingsStoreTest, IntegersSaturateAtTheEdgesOf32Bits) {
  // These keys have no rule, so the numbers stay in the store as written and GetInt has to fit
  // them into 32 bits. The third is the largest unsigned 64-bit value, which a plain cast to a
  // signed type would turn into -1. Fractions are cut toward zero: -7.9 gives -7.
  WriteFile(R"({"big": 1e12, "small": -3000000000, "huge": 18446744073709551615, "negative": -7.9})");
  SettingsStore store(path_);
  EXPECT_EQ(store.GetInt("big", 0), 2147483647);
  // The lowest int is written as a subtraction because 2147483648 by itself does not fit an int.
  EXPECT_EQ(store.GetInt("small", 0), -2147483647 - 1);
  EXPECT_EQ(store.GetInt("huge", 0), 2147483647);
  EXPECT_EQ(store.GetInt("negative", 0), -7);
}

TEST_F(SettingsStoreTest, ToggleAndSetters) {
  WriteFile("{}");
  SettingsStore store(path_);
  // A missing key is toggled from the caller's default, so false becomes true. The second call
  // finds true stored and returns false, without using the default.
  EXPECT_TRUE(store.Toggle("auto_updates", false));
  EXPECT_FALSE(store.Toggle("auto_updates", false));
  EXPECT_EQ(store.SetInt("menu_position", 2), 2);
  EXPECT_EQ(store.SetString("nativedb_etag", "W/\"abc\""), "W/\"abc\"");
  EXPECT_TRUE(store.IsModified());
}

TEST_F(SettingsStoreTest, UnmodifiedStoreLeavesTheFileAlone) {
  WriteFile("{\"menu_hotkey\":113}");
  // Taken before the store is made, so that a write by the constructor would be noticed as well as
  // one by Save. The compact text is a second sign: a written file would be indented.
  auto stamp = fs::last_write_time(path_);
  SettingsStore store(path_);
  EXPECT_EQ(store.GetInt("menu_hotkey", 118), 113);
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(), "{\"menu_hotkey\":113}");
  EXPECT_EQ(fs::last_write_time(path_), stamp);
}

TEST_F(SettingsStoreTest, UnwritableFileKeepsTheSettingsInMemory) {
  // The folder "missing" is never created, so neither the constructor nor Save can make the file.
  SettingsStore store((folder_ / "missing" / "Settings.json").string());
  EXPECT_EQ(store.SetInt("menu_hotkey", 113), 113);
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(store.GetInt("menu_hotkey", 118), 113);
}

TEST_F(SettingsStoreTest, InvalidUtf8IsWrittenReplacedInsteadOfFailing) {
  WriteFile("{}");
  SettingsStore store(path_);
  // The byte FF cannot occur in UTF-8, and the JSON library's dump throws on it by default. The
  // saved text holds U+FFFD, the bytes EF BF BD, in its place.
  store.SetString("nativedb_etag", "W/\"\xFF\"");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(), "{\n    \"nativedb_etag\": \"W/\\\"\xEF\xBF\xBD\\\"\"\n}\n");
}

}  // namespace

namespace {

// Permission bits do not stop root: the unreadable case reads as nobody.
class Unprivileged {
 public:
  // The order of the conditions matters: switched_ becomes true only if the process was root and
  // the change succeeded. For an ordinary user the object does nothing, since the permission bits
  // already apply. Only the effective user changes, which is what lets the destructor return to
  // root.
  explicit Unprivileged(bool wanted) : switched_(wanted && geteuid() == 0 && seteuid(kNobody) == 0) {}
  ~Unprivileged() {
    // A destructor cannot report failure to the test, and going on as nobody would falsify the
    // tests that follow, so the process ends here.
    if (switched_ && seteuid(0) != 0) std::abort();
  }
  // A copy would switch back to root when it is destroyed, while the first object is still meant
  // to be in force.
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_;
};

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldFileWhole) {
  WriteFile("{\"menu_hotkey\":113}");
  SettingsStore store(path_);
  store.SetInt("menu_hotkey", 114);
  // The temporary file cannot be created: the write fails before the old file is touched.
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  std::string problem;
  {
    // Root would write into the folder in spite of its mode. The block must end before the chmod
    // below, because nobody does not own the folder and could not change its mode back.
    Unprivileged writer(true);
    LogCapture log;
    // CanSave hands its reason back in problem and logs nothing: the single warning expected below
    // belongs to Save.
    EXPECT_FALSE(store.CanSave(problem));
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(log.Messages(el::Level::Warning),
              std::vector<std::string>{"Settings could not be saved: cannot write " + path_});
  }
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  EXPECT_EQ(problem, "cannot write " + path_);
  EXPECT_EQ(ReadFile(), "{\"menu_hotkey\":113}");
  EXPECT_TRUE(TemporaryFilesLeft().empty());
  EXPECT_TRUE(store.CanSave(problem));
  EXPECT_TRUE(TemporaryFilesLeft().empty());
  // The failed Save must leave the store modified; otherwise this one would have nothing to write
  // and 114 would be lost.
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(), "{\n    \"menu_hotkey\": 114\n}\n");
}

}  // namespace

namespace {

std::string Nested(int levels) {
  // The object is the first level, so levels - 1 arrays go inside it, and levels must be at least
  // 1. The text before the arrays is 9 characters long: with 65 levels the 64th bracket is at
  // column 9 + 64 = 73, the place the record names.
  return "{\"deep\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// Write-only: a reader without privileges cannot open it.
constexpr mode_t kUnreadableMode = 0200;
// Both values differ from the defaults, so a test can tell whether the file was read.
const char kUserFile[] = "{\"autorun\": false, \"menu_hotkey\": 113}";
// autorun is in the saved text because the test asks for it before saving, and 114 is the value
// the test sets. Keys it does not ask for are absent.
const char kSavedDefaults[] = "{\n    \"autorun\": true,\n    \"menu_hotkey\": 114\n}\n";

// What is at the path afterwards.
enum class After {
  kSame,                // the same file, bytes and mode
  kReplacedKeepingBad,  // the new settings, the old bytes in Settings.json.bad
};

// Each damaged file: the record the load writes, the one Save writes, and what
// is at the path once the settings were changed and saved.
TEST_F(SettingsStoreTest, DamagedFilesAreReportedAndNothingIsLost) {
  struct Case {
    const char* what;
    std::string content;  // empty: made by make
    void (*make)(const std::string& path);
    // Used with content; a row with make keeps the mode its function produces.
    mode_t mode;
    // Whether the load takes the file's values, which decides the autorun expected below.
    bool readable;
    el::Level loadLevel;
    // Compared as a prefix, so a row may stop before the rest of a long record.
    std::string loadRecord;  // empty: none
    std::string saveRecord;  // empty: none, and Save succeeds
    After after;
  };
  const std::string file = path_;
  // The first four rows are files Save must not touch, and the others are malformed files it
  // replaces. The read-only file loads without a record, since its values are usable; the problem
  // shows only at the save. In the trailing comma row the closing brace is the 19th character.
  const Case cases[] = {
      {"directory", "", [](const std::string& p) { fs::create_directory(p); }, 0, false, el::Level::Error,
       file + " is a directory, not a regular file: it is not read",
       file + " was not read: the settings are not saved over it", After::kSame},
      {"FIFO", "", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, 0, false, el::Level::Error,
       file + " is a FIFO, not a regular file: it is not read",
       file + " was not read: the settings are not saved over it", After::kSame},
      {"unreadable", kUserFile, nullptr, kUnreadableMode, false, el::Level::Error, file + " cannot be read: Permission denied",
       file + " was not read: the settings are not saved over it", After::kSame},
      {"read-only", kUserFile, nullptr, 0444, true, el::Level::Warning, "",
       file + " is read-only: the settings are not saved", After::kSame},
      {"trailing comma", "{\"autorun\": false,}", nullptr, 0644, false, el::Level::Warning,
       file + " is malformed (parse error at line 1, column 19: syntax error while parsing object key - unexpected "
              "'}'; expected string literal): the settings start from their defaults, and the file is kept as " +
           file + ".bad when they are saved",
       "", After::kReplacedKeepingBad},
      {"not an object", "[1, 2]", nullptr, 0644, false, el::Level::Warning,
       file + " is malformed (its top level is an array, not an object)", "", After::kReplacedKeepingBad},
      {"65 levels", Nested(65), nullptr, 0644, false, el::Level::Warning,
       file + " is malformed (nested deeper than 64 levels at line 1, column 73)", "", After::kReplacedKeepingBad},
      {"100000 levels", Nested(100000), nullptr, 0600, false, el::Level::Warning,
       file + " is malformed (nested deeper than 64 levels", "", After::kReplacedKeepingBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row may have left a directory, a FIFO or a read-only file here, which WriteFile
    // could not simply write over.
    fs::remove_all(path_);
    fs::remove_all(path_ + ".bad");
    if (c.make != nullptr) {
      c.make(path_);
    } else {
      WriteFile(c.content);
      // The mode is set after writing, because a read-only file could not be opened for it and a
      // new file's mode also depends on the umask.
      ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
    }
    struct stat before {};
    // stat does not open the file, so it works on the FIFO without waiting for a writer.
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    LogCapture log;

    // Held in an optional so that the store is built inside the block below but outlives it:
    // loading runs without privileges where the row needs that, and saving runs with the test's
    // own again.
    std::optional<SettingsStore> store;
    {
      FifoWatchdog watchdog(path_, std::chrono::seconds(10));
      Unprivileged reader(c.mode == kUnreadableMode);
      auto start = std::chrono::steady_clock::now();
      store.emplace(path_);
      // Opening a FIFO to read normally waits until something opens it to write. The bound shows
      // that the load gets past it without such a wait.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "nothing blocks";
    }
    EXPECT_TRUE(log.Records().empty()) << "records wait for the logger's configuration";
    store->ReportLoadProblems();
    std::vector<CapturedRecord> records = log.Records();
    if (c.loadRecord.empty()) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].level, c.loadLevel);
      EXPECT_EQ(records[0].message.substr(0, c.loadRecord.size()), c.loadRecord);
    }
    // For a file that was read this is its own false, otherwise the default true. The call also
    // adds autorun to the store, and so to the text saved below.
    EXPECT_EQ(store->GetBool("autorun", true), !c.readable) << "the file's autorun is false";

    // Drops the load's record, so that the comparison after Save sees what Save wrote.
    log.Clear();
    // Gives Save a change to write; an unmodified store would return true without trying.
    store->SetInt("menu_hotkey", 114);
    // Root could write over the unreadable and the read-only file, so the refusal has to come from
    // the store's own checks and not from a failed write.
    EXPECT_EQ(store->Save(), c.saveRecord.empty());
    if (c.saveRecord.empty()) {
      EXPECT_TRUE(log.Records().empty());
    } else {
      EXPECT_EQ(log.Messages(el::Level::Warning), std::vector<std::string>{c.saveRecord});
    }

    struct stat after {};
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    // st_mode holds the file type and the permission bits together. For the row with mode 0600 it
    // shows that the replacement took over the old file's mode.
    EXPECT_EQ(after.st_mode, before.st_mode) << "type and mode are kept";
    EXPECT_TRUE(TemporaryFilesLeft().empty());
    if (c.after == After::kReplacedKeepingBad) {
      EXPECT_TRUE(ReadFile() == kSavedDefaults) << "the new settings replace the file";
      std::ifstream bad(path_ + ".bad", std::ios::binary);
      std::stringstream kept;
      kept << bad.rdbuf();
      // A plain comparison keeps a failure from printing the 200,008 bytes of the deepest row.
      EXPECT_TRUE(kept.str() == c.content) << "the unreadable file is kept whole";
      continue;
    }
    EXPECT_FALSE(fs::exists(path_ + ".bad"));
    // Reading back is limited to regular files, because opening the FIFO here would block the
    // test.
    if (S_ISREG(after.st_mode)) { EXPECT_TRUE(ReadFile() == c.content) << "the file is left as it was"; }
  }
}

TEST_F(SettingsStoreTest, SixtyFourLevelsAreKeptAndWrittenBack) {
  // The deepest nesting that is accepted; the table above has 65 levels as the first that is
  // refused.
  WriteFile(Nested(64));
  SettingsStore store(path_);
  EXPECT_FALSE(store.IsModified());
  store.SetInt("menu_hotkey", 114);
  EXPECT_TRUE(store.Save());
  nlohmann::json expected = nlohmann::json::parse(Nested(64));
  expected["menu_hotkey"] = 114;
  // With exceptions off, malformed text parses to a discarded value, so a damaged file fails the
  // comparison and does not throw.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(), nullptr, false), expected);
  EXPECT_FALSE(fs::exists(path_ + ".bad"));
}

TEST_F(SettingsStoreTest, ReplacedFileKeepsItsMode) {
  WriteFile("{\"menu_hotkey\": 113}");
  // 0604 is neither the usual 0644 of a new file nor the 0600 of a private temporary one, so
  // finding it afterwards means it was carried over.
  ASSERT_EQ(chmod(path_.c_str(), 0604), 0);
  SettingsStore store(path_);
  store.SetInt("menu_hotkey", 114);
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(ReadFile(), "{\n    \"menu_hotkey\": 114\n}\n");
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0604));
}

// A malformed file is kept once: the next save replaces the good file.
TEST_F(SettingsStoreTest, BadCopyIsTakenOnce) {
  WriteFile("{,}");
  SettingsStore store(path_);
  // The store counts as modified after a malformed load, so this save writes without a setter and
  // moves "{,}" to the .bad file.
  EXPECT_TRUE(store.Save());
  store.SetInt("menu_position", 2);
  // By now path_ holds good settings. Keeping a copy again would put them over the user's "{,}".
  EXPECT_TRUE(store.Save());
  std::ifstream bad(path_ + ".bad", std::ios::binary);
  std::stringstream kept;
  kept << bad.rdbuf();
  EXPECT_EQ(kept.str(), "{,}");
  EXPECT_EQ(ReadFile(), "{\n    \"menu_position\": 2\n}\n");
}

}  // namespace
