// Names beyond today's database: hash names, old names from NativeNames.json
// (with their one warning), the "did you mean" errors, the refusal of natives
// the game's build lacks, and the book's file itself: recording, bounds and
// damaged, huge or unwritable files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "log_capture.h"
#include "native_lua.h"
#include "natives/name_lookup.h"
#include "natives/native_names.h"

namespace {

namespace fs = std::filesystem;

// Binary mode, since the tests compare whole files byte for byte.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A book file with the given old names, all of generation 1, whose next
// recording was on 2027-01-02.
std::string BookText(const std::vector<KnownName>& names) {
  nlohmann::json entries = nlohmann::json::array();
  for (const KnownName& name : names) {
    // "0x", 16 digits and the terminating null take 19 of the 24 bytes.
    char hash[24];
    std::snprintf(hash, sizeof hash, "0x%016llX", static_cast<unsigned long long>(name.hash));
    entries.push_back({{"namespace", name.space}, {"name", name.name}, {"hash", hash}, {"seen", "2027-01-01"},
                       {"generation", 1}});
  }
  // Generation 2 has a date but no names of its own. A generation 1 name whose hash the database
  // lacks therefore counts as removed on 2027-01-02, the date the error message gives.
  nlohmann::json dates = nlohmann::json::array({{{"generation", 1}, {"date", "2027-01-01"}},
                                                {{"generation", 2}, {"date", "2027-01-02"}}});
  return nlohmann::json{{"format", 1}, {"generation", 2}, {"databases", dates}, {"names", entries}}.dump();
}

class NativeNamesTest : public ::testing::Test {
 protected:
  // The records go into the process-wide database once for the suite, while each test gets its own
  // folder and book. AddNative returns the record itself, so the build numbers can be set on it
  // afterwards.
  static void SetUpTestSuite() {
    AddNative("NAMES", "GET_PLAYER_PED", 0x4EDE34FBADD967A6, "Ped", {"int"});
    AddNative("NAMES", "GET_PLAYER_INDEX", 0x501, "Player", {});
    AddNative("NAMES", "_0x00000000000005AB", 0x5AB, "int", {});
    AddNative("NAMES2", "SET_THING", 0x502, "void", {"int"});
    AddNative("NAMES", "NEWER", 0x503, "int", {}).build = 1355;
    AddNative("NAMES", "NEWEST", 0x504, "int", {}).build = 1491;
  }
  void SetUp() override {
    host::ClearNatives();
    host::ClearCalls();
    // Version 10 is game build 1436.31: late enough for NEWER (1355), too early for NEWEST (1491).
    host::SetGameVersion(10);
    // The process id keeps test processes that run side by side out of each other's folders;
    // removing the folder first clears what an earlier process with the same id left.
    folder_ = fs::temp_directory_path() / ("tarvik-names-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    book_ = (folder_ / "NativeNames.json").string();
    NativeNames.SetPath(book_);
  }
  void TearDown() override {
    // The book is process-wide and outlives the test, so it is pointed away from the folder before
    // that is deleted.
    NativeNames.SetPath("/nonexistent-tarvik-test-folder/NativeNames.json");
    host::SetGameVersion(10);
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  void WriteBook(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before SetPath names it again.
    std::ofstream(book_, std::ios::binary) << text;
    NativeNames.SetPath(book_);
  }
  // The message of the error the code raises, without its position prefix.
  std::string ErrorOf(NativeLua& lua, const std::string& code) {
    // For code that raises nothing, pcall returns just true, select(2, true) returns no values and
    // Eval gives "". An empty result therefore means the call went through, which the game build
    // test relies on.
    std::string message = lua.Eval("return select(2, pcall(function() " + code + " end))");
    // The code sits on the first line of the chunk, so its errors carry "]:1: ", five characters
    // that are skipped along with the chunk name before them. Messages without a position stay
    // whole.
    if (message.rfind("[string ", 0) == 0) message = message.substr(message.find("]:1: ") + 5);
    return message;
  }

  fs::path folder_;
  std::string book_;
};

TEST_F(NativeNamesTest, HashNamesCallTheNativeOfTheirNamespace) {
  NativeLua lua;
  host::SetNativeResult(0x4EDE34FBADD967A6, {3});
  struct Case {
    const char* code;
    std::uint64_t hash;  // 0: no call
  };
  const Case cases[] = {
      {"return NAMES:_0x4EDE34FBADD967A6(1)", 0x4EDE34FBADD967A6},
      {"return NAMES:_0x4ede34fbadd967a6(1)", 0x4EDE34FBADD967A6},
      {"return native.call('NAMES', '_0x4eDE34FBADD967A6', 1)", 0x4EDE34FBADD967A6},
      // The database's own _0x name is the same native as its hash name.
      {"return NAMES:_0x00000000000005AB(), NAMES:_0x00000000000005ab()", 0x5AB},
      {"return NAMES2._0x4EDE34FBADD967A6", 0},  // another namespace's native
      {"return NAMES._0x4EDE34FBADD967A", 0},    // 15 digits
      {"return NAMES._0x4EDE34FBADD967AG", 0},
  };
  for (const Case& c : cases) {
    // Empties the record for each case, so that Calls()[0] is the call this case made.
    host::ClearCalls();
    lua.Eval(c.code);
    if (c.hash == 0) {
      // These cases read the field without calling it; a name that is no native here must read as
      // nil and reach no host call.
      EXPECT_EQ(lua.Eval(c.code), "nil") << c.code;
      EXPECT_TRUE(host::Calls().empty()) << c.code;
    } else {
      ASSERT_FALSE(host::Calls().empty()) << c.code;
      EXPECT_EQ(host::Calls()[0].hash, c.hash) << c.code;
    }
  }
  // Both names must lead to the same native: the host answers 3 to each call, and the two handles
  // compare equal.
  EXPECT_EQ(lua.Eval("return NAMES:_0x4EDE34FBADD967A6(1) == NAMES:GET_PLAYER_PED(1)"), "true");
  EXPECT_EQ(lua.Eval("local i = native.info('NAMES', '_0x4ede34fbadd967a6') return i.namespace, i.name, i.hash"),
            "NAMES, GET_PLAYER_PED, 0x4ede34fbadd967a6");
}

TEST_F(NativeNamesTest, UnknownNamesSayWhatIsThere) {
  // No record has the hash 0x777, so the first name is one whose native is gone. The second has
  // the hash of GET_PLAYER_PED, so it still calls a native and may be suggested.
  WriteBook(BookText({{"NAMES", "_GET_PLAYER_THING", 0x777}, {"NAMES", "_GET_PED_OF_PLAYER", 0x4EDE34FBADD967A6}}));
  NativeLua lua;
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"NAMES:GET_PLAYER_PEDD(1)", "NAMES.GET_PLAYER_PEDD is not a native; did you mean NAMES.GET_PLAYER_PED?"},
      {"NAMES.get_player_ped(1)", "NAMES.get_player_ped is not a native; did you mean NAMES.GET_PLAYER_PED?"},
      {"NAMES:GET_PLAYER_(1)",
       "NAMES.GET_PLAYER_ is not a native; did you mean NAMES.GET_PLAYER_PED or NAMES.GET_PLAYER_INDEX?"},
      // Old names that still call their native are suggested too.
      {"NAMES:_GET_PED_OF_PLAYR(1)", "NAMES._GET_PED_OF_PLAYR is not a native; did you mean NAMES._GET_PED_OF_PLAYER?"},
      {"NAMES:SET_THING(1)", "NAMES.SET_THING is not a native; it is in NAMES2"},
      {"NAMES2:_0x4EDE34FBADD967A6(1)", "NAMES2._0x4EDE34FBADD967A6 is not a native; it is in NAMES"},
      {"NAMES:ZZZZZZ()", "NAMES.ZZZZZZ is not a native"},
      // A name of an older database whose native is gone.
      {"NAMES:_GET_PLAYER_THING()", "NAMES._GET_PLAYER_THING is not a native; removed in the database of 2027-01-02"},
      {"native.call('NAMES', 'GET_PLAYER_PEDD', 1)",
       "bad argument #2 to 'call' (Unknown method; did you mean NAMES.GET_PLAYER_PED?)"},
      {"native.call('NAMES', 'ZZZZZZ')", "bad argument #2 to 'call' (Unknown method)"},
      // Any other nil keeps Lua's own message.
      {"local f f()", "attempt to call local 'f' (a nil value)"},
      {"local t = {} t.x()", "attempt to call field 'x' (a nil value)"},
      {"undefined_global()", "attempt to call global 'undefined_global' (a nil value)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(lua, c.code), c.message) << c.code;
  // Raised where the script calls, with its line; the name still reads nil.
  EXPECT_EQ(lua.Eval("return select(2, pcall(function()\n\n NAMES:GET_PLAYER_PEDD(1) end))"),
            "[string \"return select(2, pcall(function()...\"]:3: NAMES.GET_PLAYER_PEDD is not a native; did you "
            "mean NAMES.GET_PLAYER_PED?");
  // The missing name is read just before pcall(nil) fails, yet the message stays Lua's own: a nil
  // that did not come from that read must not be blamed on it.
  EXPECT_EQ(lua.Eval("return NAMES.GET_PLAYER_PEDD, pcall(nil)"), "nil, false, attempt to call a nil value");
  // None of the failing calls above may have reached the host.
  EXPECT_TRUE(host::Calls().empty());
}

TEST_F(NativeNamesTest, OldNamesCallTheirNativeWithOneWarning) {
  // One old name leads to a native in its own namespace, the other to one that is now in NAMES2,
  // so both forms of the warning are seen.
  WriteBook(BookText({{"NAMES", "_GET_PED_OF_PLAYER", 0x4EDE34FBADD967A6}, {"NAMES", "_SET_THING", 0x502}}));
  host::SetNativeResult(0x4EDE34FBADD967A6, {9});
  LogCapture log;
  NativeLua lua;
  // The third call passes 2 instead of 1 but still equals a, because the host answers 9 whatever
  // the argument. It goes through native.call, which must accept old names as well.
  EXPECT_EQ(lua.Eval("local a = NAMES:_GET_PED_OF_PLAYER(1) local b = NAMES:_GET_PED_OF_PLAYER(1) "
                     "return a == b, native.call('NAMES', '_GET_PED_OF_PLAYER', 2) == a"),
            "true, true");
  lua.Eval("NAMES:_SET_THING(5) NAMES:_SET_THING(6)");
  // Three calls of the first old name, then two of the second, recorded under the hashes of
  // today's natives. Index 4 is therefore NAMES:_SET_THING(6), whose only slot holds 6.
  EXPECT_EQ(CallHashes(), (std::vector<std::uint64_t>{0x4EDE34FBADD967A6, 0x4EDE34FBADD967A6, 0x4EDE34FBADD967A6,
                                                      0x502, 0x502}));
  EXPECT_EQ(CallSlots()[4], std::vector<std::uint64_t>{6});
  std::vector<std::string> warnings = log.Messages(el::Level::Warning);
  // Five calls through two old names give two warnings, in the order of first use.
  ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find(": NAMES._GET_PED_OF_PLAYER is now NAMES.GET_PLAYER_PED"), std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[1].find(": NAMES._SET_THING is now NAMES2.SET_THING"), std::string::npos) << warnings[1];
  EXPECT_EQ(lua.Eval("local i = native.info('NAMES', '_SET_THING') return i.namespace, i.name, i.hash"),
            "NAMES2, SET_THING, 0x00000502");
  // The editor sees each old name once, as an alias of the native it names now.
  auto aliases = OldNameAliases(NativeDB);
  ASSERT_EQ(aliases["NAMES"].size(), 2u);
  EXPECT_EQ(aliases["NAMES"][1].oldName, "_SET_THING");
  EXPECT_EQ(aliases["NAMES"][1].space + "." + aliases["NAMES"][1].name, "NAMES2.SET_THING");
}

TEST_F(NativeNamesTest, NativesOfALaterGameBuildAreRefusedWhenBound) {
  struct Case {
    int gameVersion;
    bool newerCalls;   // build 1355
    bool newestCalls;  // build 1491
  };
  const Case cases[] = {
      {8, false, false},   // 1311.12
      {10, true, false},   // 1436.31
      {11, true, true},    // a game the plugin does not know: passed on
      {0, true, true},
  };
  for (const Case& c : cases) {
    // The version is set before the state is made, and each case gets a new state, so nothing
    // bound under the previous version can answer for this one.
    host::SetGameVersion(c.gameVersion);
    host::ClearCalls();
    NativeLua lua;
    std::string newer = ErrorOf(lua, "NAMES:NEWER()");
    std::string newest = ErrorOf(lua, "native.call('NAMES', 'NEWEST')");
    EXPECT_EQ(newer, c.newerCalls ? "" : "NAMES.NEWER needs game build 1355 or later; this game is 1311.12")
        << c.gameVersion;
    EXPECT_EQ(newest, c.newestCalls ? "" : "NAMES.NEWEST needs game build 1491 or later; this game is " +
                                               std::string(c.gameVersion == 8 ? "1311.12" : "1436.31"))
        << c.gameVersion;
    // A refused native must not reach the host: version 10 lets NEWER through and stops NEWEST, so
    // one call is expected. The count is taken before GET_PLAYER_INDEX below adds another.
    std::size_t expected = (c.newerCalls ? 1 : 0) + (c.newestCalls ? 1 : 0);
    EXPECT_EQ(host::Calls().size(), expected) << c.gameVersion;
    // A native of the game's build or before is called as ever.
    EXPECT_EQ(ErrorOf(lua, "NAMES:GET_PLAYER_INDEX()"), "") << c.gameVersion;
  }
}

TEST(NamesChange, SummaryCountsAddedRemovedAndRenamedWithTenExamples) {
  // Natives are matched by hash, not by name. Hash 1 is unchanged; 2 has a new name and 4 a new
  // namespace, so both are renamed; 3 is gone; 5 and 6 are added. An example names the new
  // namespace only when it differs, as in C.MOVED.
  KnownNames before = {{"A", "KEPT", 1}, {"A", "_OLD", 2}, {"A", "GONE", 3}, {"B", "MOVED", 4}};
  KnownNames after = {{"A", "KEPT", 1}, {"A", "NEW", 2}, {"C", "MOVED", 4}, {"A", "ADDED", 5}, {"A", "ADDED2", 6}};
  EXPECT_EQ(DescribeNamesChange(CompareNames(before, after)),
            "Native database replaced: 2 natives added, 1 removed, 2 renamed (A._OLD -> NEW, B.MOVED -> C.MOVED)");
  KnownNames many;
  KnownNames renamed;
  // Twelve renames are two more than the examples shown: _N0 to _N9 are listed, then "...". The
  // order is that of the hashes, 10 to 21; sorted as text, _N10 would come before _N2 and be
  // listed.
  for (int i = 0; i < 12; ++i) {
    many.push_back({"A", "_N" + std::to_string(i), static_cast<std::uint64_t>(10 + i)});
    renamed.push_back({"A", "N" + std::to_string(i), static_cast<std::uint64_t>(10 + i)});
  }
  std::string text = DescribeNamesChange(CompareNames(many, renamed));
  EXPECT_NE(text.find("12 renamed (A._N0 -> N0, "), std::string::npos) << text;
  EXPECT_NE(text.find("A._N9 -> N9, ...)"), std::string::npos) << text;
  EXPECT_EQ(text.find("_N10 ->"), std::string::npos) << text;
}

// Uses its own database and book objects, so nothing here touches the process-wide ones.
class NativeNameBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tarvik-book-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "NativeNames.json").string();
    db_.namespaces["PLAYER"]["GET_PLAYER_PED"].hash = 0x10;
    db_.namespaces["PLAYER"]["_0x0000000000000011"].hash = 0x11;
  }
  void TearDown() override {
    // A test may leave the folder without write permission, and its files could not be deleted
    // then.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which fails is_object() instead of throwing.
  nlohmann::json Book() { return nlohmann::json::parse(ReadText(path_), nullptr, false); }

  fs::path folder_;
  std::string path_;
  // The word class is needed because a variable named NativeDB hides the type of that name.
  class NativeDB db_{"unused"};
};

TEST_F(NativeNameBookTest, RecordingKeepsEveryNameOnceAndSkipsAnUnchangedDatabase) {
  NativeNameBook book(path_);
  LogCapture log;
  book.Record(db_, {}, "2027-01-01");
  nlohmann::json first = Book();
  ASSERT_TRUE(first.is_object()) << ReadText(path_);
  EXPECT_EQ(first["generation"], 1);
  ASSERT_EQ(first["names"].size(), 2u);
  EXPECT_EQ(first["names"][0]["hash"], "0x0000000000000010");
  EXPECT_EQ(first["names"][0]["seen"], "2027-01-01");
  // The first database replaces nothing: no summary.
  EXPECT_TRUE(log.Messages(el::Level::Info).empty());

  // The same bytes again (the stamp knows them) write nothing.
  fs::file_time_type written = fs::last_write_time(path_);
  // The later date is deliberate: the recording is skipped because the database is the same,
  // whatever the day.
  book.Record(db_, {}, "2027-01-05");
  EXPECT_EQ(fs::last_write_time(path_), written);
  EXPECT_EQ(Book()["generation"], 1);

  // A renamed native, replaced while the plugin runs: both names kept, the
  // old one with its old date, and the summary against the names before.
  KnownNames before = CurrentNames(db_);
  class NativeDB next("unused");
  next.namespaces["PLAYER"]["GET_PLAYER_PED"].hash = 0x10;
  next.namespaces["PLAYER"]["_GET_PLAYER_THING"].hash = 0x11;
  std::ofstream(folder_ / "Natives.json") << "{}";
  next.path = (folder_ / "Natives.json").string();
  next.Load();  // other bytes, so another stamp; the records stay
  next.currentLoad = 0;
  book.Record(next, before, "2027-01-05");
  nlohmann::json second = Book();
  EXPECT_EQ(second["generation"], 2);
  // GET_PLAYER_PED is in both databases but recorded once. With the new name of 0x11 that makes
  // two current names, and the old name of 0x11 follows them at index 2.
  ASSERT_EQ(second["names"].size(), 3u);
  EXPECT_EQ(second["names"][2]["name"], "_0x0000000000000011");
  EXPECT_EQ(second["names"][2]["seen"], "2027-01-01");
  ASSERT_EQ(log.Messages(el::Level::Info).size(), 1u);
  EXPECT_EQ(log.Messages(el::Level::Info)[0],
            "Native database replaced: 0 natives added, 0 removed, 1 renamed (PLAYER._0x0000000000000011 -> "
            "_GET_PLAYER_THING)");
  EXPECT_EQ(book.FindOld(next, "PLAYER", "_0x0000000000000011")->known.hash, 0x11u);
  // A name the database still uses is not an old name, though the book has recorded it.
  EXPECT_EQ(book.FindOld(next, "PLAYER", "GET_PLAYER_PED"), nullptr);
}

TEST_F(NativeNameBookTest, TheNewestNamesAreKeptUpToTheBound) {
  nlohmann::json names = nlohmann::json::array();
  for (std::size_t i = 0; i < kMaxRecordedNames + 50; ++i) {
    // The decimal digits are read as hexadecimal, so the hashes start at 0x100. They differ from
    // each other and from the 0x10 and 0x11 of db_. The first 100 names get generation 1, the rest
    // generation 2.
    names.push_back({{"namespace", "OLD"}, {"name", "N" + std::to_string(i)}, {"hash", "0x" + std::to_string(100 + i)},
                     {"seen", "2026-01-01"}, {"generation", i < 100 ? 1 : 2}});
  }
  std::ofstream(path_) << nlohmann::json{{"generation", 2}, {"names", names}}.dump();
  NativeNameBook book(path_);
  book.Record(db_, {}, "2027-01-01");
  nlohmann::json written = Book();
  ASSERT_EQ(written["names"].size(), kMaxRecordedNames);
  EXPECT_EQ(written["names"][0]["generation"], 3);  // today's first
  EXPECT_EQ(written["names"][2]["name"], "N100");   // then the newer of the old
  // 2 of today and 19950 of generation 2 leave room for the first 48 of generation 1.
  std::size_t oldest = 0;
  for (const auto& entry : written["names"]) oldest += entry["generation"] == 1 ? 1 : 0;
  EXPECT_EQ(oldest, 48u);
  // Names of one generation keep their order in the file, so the 48 that fit are N0 to N47 and the
  // later ones are dropped.
  EXPECT_EQ(written["names"].back()["name"], "N47");
}

TEST_F(NativeNameBookTest, DamagedHugeOrUnwritableFilesLoseNothingAndStopNothing) {
  // In turn: an empty file, text that is not JSON, an array instead of an object, no names, a
  // generation that is a string, and the largest 64-bit signed generation, which has no successor.
  const char* damaged[] = {"", "not json", "[1, 2]", "{\"generation\": 1}", "{\"generation\": \"1\", \"names\": []}",
                           "{\"generation\": 9223372036854775807, \"names\": []}"};
  for (const char* text : damaged) {
    std::ofstream(path_, std::ios::binary) << text;
    // The round before recorded the same database and left its stamp, which would make Record skip
    // this one. The .bad file goes too, so that the one checked below comes from this round.
    fs::remove(path_ + ".stamp");
    fs::remove(path_ + ".bad");
    LogCapture log;
    NativeNameBook book(path_);
    EXPECT_EQ(book.FindOld(db_, "PLAYER", "X"), nullptr) << text;
    book.Record(db_, {}, "2027-01-01");
    EXPECT_EQ(ReadText(path_ + ".bad"), text) << "the damaged file is kept";
    // Recording starts over with the two names of db_.
    EXPECT_EQ(Book()["names"].size(), 2u) << text;
    EXPECT_FALSE(log.Messages(el::Level::Warning).empty()) << text;
  }
  // Entries that are not names are skipped, the others kept.
  std::ofstream(path_) << R"({"generation": 1, "names": [7, {"namespace": "PLAYER", "name": "_OLD", "hash": "zz",
      "generation": 1}, {"namespace": "PLAYER", "name": "_OLD2", "hash": "0x10", "generation": 1},
      {"namespace": "PLAYER", "name": "_OLD3", "hash": "0x10", "generation": 9223372036854775807}]})";
  NativeNameBook skipping(path_);
  // _OLD2 has the hash of GET_PLAYER_PED, so it leads to a native. _OLD has a hash that is not a
  // number, and _OLD3 the largest possible generation.
  ASSERT_NE(skipping.FindOld(db_, "PLAYER", "_OLD2"), nullptr);
  EXPECT_EQ(skipping.FindOld(db_, "PLAYER", "_OLD"), nullptr);
  EXPECT_EQ(skipping.FindOld(db_, "PLAYER", "_OLD3"), nullptr) << "no recording can follow its number";

  // A file past the size bound is not read, and the recording leaves it as
  // it was, kept beside.
  {
    std::ofstream huge(path_, std::ios::binary);
    huge << "{\"generation\": 1, \"names\": [";
    // Spaces between the brackets are valid JSON, so the size is the only reason to refuse this
    // file. The spaces alone reach the bound and the text around them goes past it.
    huge << std::string(kMaxNamesFileBytes, ' ') << "]}";
  }
  fs::remove(path_ + ".stamp");
  NativeNameBook big(path_);
  LogCapture log;
  EXPECT_EQ(big.FindOld(db_, "PLAYER", "X"), nullptr);
  ASSERT_FALSE(log.Messages(el::Level::Warning).empty());
  EXPECT_NE(log.Messages(el::Level::Warning)[0].find("is too large"), std::string::npos);
  big.Record(db_, {}, "2027-01-01");
  // The loop's last round left a small .bad file, so this size shows that the huge file took its
  // place.
  EXPECT_GT(fs::file_size(path_ + ".bad"), kMaxNamesFileBytes);
  EXPECT_EQ(Book()["names"].size(), 2u);

  // A read-only file is never replaced; a folder that takes no file neither
  // stops the recording nor leaves a stamp that would skip the next one.
  std::string before = ReadText(path_);
  fs::permissions(path_, fs::perms::owner_read);
  // Without the stamp Record has to try to write, which is the case under test.
  fs::remove(path_ + ".stamp");
  // Drops the size warning, so that the one expected below can only come from the read-only file.
  log.Clear();
  NativeNameBook readOnly(path_);
  readOnly.Record(db_, {}, "2027-01-02");
  EXPECT_EQ(ReadText(path_), before);
  EXPECT_FALSE(fs::exists(path_ + ".stamp"));
  EXPECT_FALSE(log.Messages(el::Level::Warning).empty());
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(path_);
  // Read and search permission remain, so fs::exists can still look into the folder, but no file
  // can be created there.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not held back by permission bits, so the write would succeed and the checks would not
  // apply.
  if (::geteuid() != 0) {
    NativeNameBook unwritable(path_);
    unwritable.Record(db_, {}, "2027-01-02");
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(path_ + ".stamp"));
  }
}

}  // namespace
