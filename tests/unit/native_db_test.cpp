// The native database loader: result codes and what a failed load leaves
// behind, merging on reload, key order, the number readers and the real file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "natives/native_db.h"
#include "natives/number_text.h"

namespace {

// A temporary file holding a database text; removed again at the end.
class TempFile {
 public:
  // mkstemp creates the file and writes its final name over the six X's, so the pattern has to be
  // a writable array and path_ may be set only after the call.
  explicit TempFile(const std::string& content) {
    char pattern[] = "/tmp/tarvik-natives-XXXXXX";
    int descriptor = mkstemp(pattern);
    // Only the unique name is wanted from mkstemp; the text is written through a stream that opens
    // the file again by that name.
    if (descriptor >= 0) close(descriptor);
    path_ = pattern;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A loader that opens Path() afterwards sees the whole text.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  // A copy would hold the same path, and whichever object died first would remove the file under
  // the other.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Loads text into db as if it were the database's file.
std::int32_t LoadText(class NativeDB& db, const std::string& text) {
  // The file lives until this function returns, so db.path then names a file that is gone. To load
  // again, call LoadText again: it writes a new file and points db at it, while the records
  // already in db stay and are merged into.
  TempFile file(text);
  db.path = file.Path();
  return db.Load();
}

// A native with every member right, for building fixtures.
std::string Native(const std::string& name, const std::string& params = "[]", const std::string& extra = "") {
  // extra is pasted straight after the value of params, so it has to bring its own leading comma,
  // as in `, "build": "1207"`. Because it comes last in the object, a member repeated in extra is
  // the later of two equal keys; the test of equal keys relies on that.
  return R"({"name": ")" + name + R"(", "return_type": "int", "params": )" + params + extra + "}";
}

// The reader skips leading white space, takes an optional 0x or 0X, then reads digits up to the
// first character that is none. It gives an empty optional when there is nothing to read or the
// value does not fit 64 bits.
TEST(NumberText, HexKeys) {
  // Where ok is false, value is a mere filler and is not compared.
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;
  };
  // The limit is on the value and not on the length of the text: FFFFFFFFFFFFFFFF is the largest
  // accepted, one more is 0x10000000000000000 and fails, while a longer run of zeros ending in 1
  // is still 1.
  const Case cases[] = {
      {"0x275F255ED201B937", true, 0x275F255ED201B937},
      {"275f255ed201b937", true, 0x275F255ED201B937},
      {" \t\n0X1a", true, 0x1A},
      {"1Fzz", true, 0x1F},             // reading stops at the first non-digit
      {"0x1F 2", true, 0x1F},
      {"FFFFFFFFFFFFFFFF", true, UINT64_MAX},
      {"00000000000000000000001", true, 1},  // leading zeros do not count as overflow
      {"0x", true, 0},                  // as strtoull: the "0", then ignored text
      {"0xg1", true, 0},
      {"0x10000000000000000", false, 0},  // 65 bits
      {"", false, 0},
      {"   ", false, 0},
      {"zz", false, 0},
      {"x1", false, 0},
      {"-1", false, 0},
  };
  for (const Case& c : cases) {
    std::optional<std::uint64_t> value = ReadHexUInt64(c.text);
    // This has to be an ASSERT: reading *value below from an empty optional would be undefined.
    ASSERT_EQ(value.has_value(), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(*value, c.value) << '"' << c.text << '"';
    }
  }
}

// The decimal reader follows the same pattern with a 32-bit limit: 4294967295 is 2^32 - 1 and
// fits, 4294967296 does not. Text after the digits is ignored, so " 42abc" gives 42.
TEST(NumberText, DecimalBuilds) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"1207", true, 1207},         {" 42abc", true, 42},  {"0", true, 0},
      {"4294967295", true, UINT32_MAX}, {"4294967296", false, 0}, {"99999999999999999999999", false, 0},
      {"", false, 0},               {"  ", false, 0},     {"x1", false, 0},
      {"a1", false, 0},             // hexadecimal digits are not decimal ones
  };
  for (const Case& c : cases) {
    std::optional<std::uint32_t> value = ReadDecimalUInt32(c.text);
    ASSERT_EQ(value.has_value(), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(*value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(NativeDBLoad, MissingFileLeavesTheDatabaseUnloaded) {
  // The word class is needed wherever the type is named if a variable called NativeDB is in scope,
  // as the one native_call_test.cpp uses; the variable's name would otherwise hide the type's.
  class NativeDB db("/nonexistent-tarvik-test-folder/Natives.json");
  // Code 1 stands for a file that cannot be opened, as against code 2 for a file that was read but
  // holds no JSON object.
  EXPECT_EQ(db.Load(), 1);
  EXPECT_EQ(db.count, 0);
  EXPECT_TRUE(db.namespaces.empty());
}

TEST(NativeDBLoad, TextThatIsNoJsonObjectGives2) {
  // Three kinds of text end in the same code: broken or empty JSON, JSON with comments, which the
  // reader does not accept, and valid JSON whose top level is no object. "{} {}" belongs here too,
  // since nothing but white space may follow the first object.
  const char* texts[] = {"", "   ", "{", "// comment\n{}", R"({"A": {} /* comment */})", "[]", R"([{"A": {}}])",
                         "\"A\"", "5", "null", "{} {}"};
  for (const char* text : texts) {
    // Each text gets a fresh database, so the checks for emptiness below speak of this load alone.
    class NativeDB db("");
    EXPECT_EQ(LoadText(db, text), 2) << text;
    EXPECT_EQ(db.count, 0) << text;
    EXPECT_TRUE(db.namespaces.empty()) << text;
  }
}

// Every fixture has a good native GOOD (hash 1) in namespace A, read first,
// and the problem in namespace B, in a native named BAD where there is one.
TEST(NativeDBLoad, ResultCodesAndWhatStaysStored) {
  // namespaceB is the raw JSON put in as the value of "B", so a row can make the namespace itself
  // malformed as well as something inside it.
  struct Case {
    const char* what;
    std::string namespaceB;
    std::int32_t code;
    bool badRecordExists;  // then it was counted and keeps hash 0
  };
  // These are the opening members of a native, without braces. The rows that use it add the braces
  // and the one member that is wrong, so that nothing earlier in the native can fail first.
  const std::string ok = R"("name": "BAD", "return_type": "int")";
  // The record is created once the name has been read. Codes 3 to 5 therefore leave no BAD behind,
  // and codes 6 to 13 leave one that is partly filled. Its hash is stored last: even a bad build
  // under the good key 0x02 leaves it at 0, so a hash of 0 marks a native that was not read to its
  // end.
  const Case cases[] = {
      {"namespace not an object", "5", 3, false},
      {"namespace an array", "[]", 3, false},
      {"native not an object", R"({"0x02": "BAD"})", 4, false},
      {"no name", R"({"0x02": {"return_type": "int", "params": []}})", 5, false},
      {"name not text", R"({"0x02": {"name": 7, "return_type": "int", "params": []}})", 5, false},
      {"return type with two stars", R"({"0x02": {"name": "BAD", "return_type": "char**", "params": []}})", 6, true},
      {"return type unknown", R"({"0x02": {"name": "BAD", "return_type": "Unknown", "params": []}})", 6, true},
      {"no return type", R"({"0x02": {"name": "BAD", "params": []}})", 7, true},
      {"return type not text", R"({"0x02": {"name": "BAD", "return_type": null, "params": []}})", 7, true},
      {"parameter type with a blank", "{\"0x02\": {" + ok + R"(, "params": [{"type": "Entity *", "name": "e"}]}})", 8, true},
      {"no parameter type", "{\"0x02\": {" + ok + R"(, "params": [{"name": "e"}]}})", 9, true},
      {"parameter type not text", "{\"0x02\": {" + ok + R"(, "params": [{"type": 3, "name": "e"}]}})", 9, true},
      {"no parameter name", "{\"0x02\": {" + ok + R"(, "params": [{"type": "int"}]}})", 10, true},
      {"parameter not an object", "{\"0x02\": {" + ok + R"(, "params": [{"type": "int", "name": "a"}, 3]}})", 11, true},
      {"no params", "{\"0x02\": {" + ok + "}}", 12, true},
      {"params an object", "{\"0x02\": {" + ok + R"(, "params": {}}})", 12, true},
      {"hash key without digits", "{\"zz\": {" + ok + R"(, "params": []}})", 13, true},
      {"hash key empty", "{\"\": {" + ok + R"(, "params": []}})", 13, true},
      {"hash key beyond 64 bits", "{\"0x10000000000000000\": {" + ok + R"(, "params": []}})", 13, true},
      {"build without digits", "{\"0x02\": {" + ok + R"(, "build": "new", "params": []}})", 13, true},
      {"build beyond 32 bits", "{\"0x02\": {" + ok + R"(, "build": "4294967296", "params": []}})", 13, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    class NativeDB db("");
    std::string text = R"({"A": {"0x01": )" + Native("GOOD") + R"(}, "B": )" + c.namespaceB + "}";
    ASSERT_EQ(LoadText(db, text), c.code);

    // GOOD has to survive whatever happens in B: a failing load stops where it is and does not
    // roll back what it has stored.
    const NativeMethod* good = db.GetMethod(db.GetNamespace("A"), "GOOD");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->hash, 1u);
    EXPECT_EQ(good->returns, NativeType::Int);

    // The namespace lookup may give null here, which GetMethod accepts and answers with null.
    const NativeMethod* bad = db.GetMethod(db.GetNamespace("B"), "BAD");
    EXPECT_EQ(bad != nullptr, c.badRecordExists);
    // The count goes up when the record is created, not when it is complete, so a half-read BAD
    // counts: GOOD and BAD make 2.
    EXPECT_EQ(db.count, c.badRecordExists ? 2 : 1);
    if (bad != nullptr) {
      EXPECT_EQ(bad->hash, 0u);
    }
    // Both "char**" and the literal text "Unknown" are refused, although the enumeration has a
    // member of that name. The record then holds Unknown as its return type.
    if (c.code == 6) {
      EXPECT_EQ(bad->returns, NativeType::Unknown);
    }
    // The parameter is added to the list before its type is judged, so "Entity *", refused for the
    // blank before the star, still leaves one entry of type Unknown.
    if (c.code == 8) {
      ASSERT_EQ(bad->params.size(), 1u);
      EXPECT_EQ(bad->params[0].type, NativeType::Unknown);
    }
  }
}

TEST(NativeDBLoad, ReadsEveryField) {
  class NativeDB db("");
  ASSERT_EQ(LoadText(db, R"({"PLAYER": {"0x7124FD9AC0E01BA0": {
      "name": "GET_PLAYER_NAME", "return_type": "const char*", "build": "1311", "comment": "ignored",
      "params": [{"type": "Player", "name": "player"}, {"type": "Vector3*", "name": "out"}]}}})"),
            0);
  const NativeMethod* method = db.GetMethod(db.GetNamespace("PLAYER"), "GET_PLAYER_NAME");
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->hash, 0x7124FD9AC0E01BA0u);
  // A type text is split in two: "const char*" becomes the base type Char plus the pointer flag,
  // with const dropped. Code that looks at returns alone cannot tell a char from a string.
  EXPECT_EQ(method->returns, NativeType::Char);
  EXPECT_TRUE(method->returnsPointer);
  EXPECT_EQ(method->build, 1311);
  EXPECT_FALSE(method->variadic);
  ASSERT_EQ(method->params.size(), 2u);
  EXPECT_EQ(method->params[0].type, NativeType::Player);
  EXPECT_EQ(method->params[0].name, "player");
  EXPECT_FALSE(method->params[0].isPointer);
  EXPECT_EQ(method->params[1].type, NativeType::Vector3);
  EXPECT_EQ(method->params[1].name, "out");
  EXPECT_TRUE(method->params[1].isPointer);
}

// The reader accepts the full unsigned 32-bit range, but the field is signed: 4294967295 is
// 0xFFFFFFFF and reads back as -1. Code that compares builds has to expect negative values.
TEST(NativeDBLoad, BuildTextIsStoredAsSigned32Bits) {
  class NativeDB db("");
  ASSERT_EQ(LoadText(db, R"({"A": {"0x01": )" + Native("BIG", "[]", R"(, "build": "4294967295")") +
                             R"(, "0x02": )" + Native("NUMBER", "[]", R"(, "build": 1207)") + "}}"),
            0);
  EXPECT_EQ(db.GetMethod(db.GetNamespace("A"), "BIG")->build, -1);
  // Build is optional, so a number in place of text counts as absent and the load still returns 0.
  // Text that is there but cannot be read, such as "new", fails with 13 instead.
  EXPECT_EQ(db.GetMethod(db.GetNamespace("A"), "NUMBER")->build, 0) << "a build that is no text is ignored";
}

TEST(NativeDBLoad, EmptyParameterTypeEndsTheListAsVariadic) {
  class NativeDB db("");
  // Nothing after the empty type is looked at, not even the malformed elements.
  ASSERT_EQ(LoadText(db, R"({"MISC": {"0xFA925AC00EB830B9": )" +
                             Native("VAR_STRING", R"([{"type": "int", "name": "flags"}, {"type": "", "name": "..."},
                                                      5, {"type": "char**"}, {"name": "x"}])") +
                             "}}"),
            0);
  const NativeMethod* method = db.GetMethod(db.GetNamespace("MISC"), "VAR_STRING");
  ASSERT_NE(method, nullptr);
  // The empty type sets the flag and adds no parameter of its own, so params holds just the
  // declared ones, here "flags".
  EXPECT_TRUE(method->variadic);
  ASSERT_EQ(method->params.size(), 1u);
  EXPECT_EQ(method->params[0].name, "flags");
  // The hash is stored after the parameters, so finding it here shows that the empty type ended
  // the list as a success and not as a failure.
  EXPECT_EQ(method->hash, 0xFA925AC00EB830B9u);
}

// The three keys are different JSON keys for one number, so all three natives are read. Records
// are told apart by name alone, and several may share a hash.
TEST(NativeDBLoad, HashKeyWithAndWithoutPrefixGiveTheSameHash) {
  class NativeDB db("");
  ASSERT_EQ(LoadText(db, R"({"A": {"0x275F255ED201B937": )" + Native("PREFIXED") + R"(, "275f255ed201b937": )" +
                             Native("BARE") + R"(, " 0X275F255ED201B937 tail": )" + Native("SPACED") + "}}"),
            0);
  const NativeNamespace* space = db.GetNamespace("A");
  for (const char* name : {"PREFIXED", "BARE", "SPACED"}) {
    ASSERT_NE(db.GetMethod(space, name), nullptr) << name;
    EXPECT_EQ(db.GetMethod(space, name)->hash, 0x275F255ED201B937u) << name;
  }
}

TEST(NativeDBLoad, SameNameTwiceInANamespaceEndsAsOneRecord) {
  class NativeDB db("");
  // "0x10" sorts before "0x9" byte by byte, so the native keyed "0x9" is read
  // second and its fields win; the parameter it does not carry stays.
  ASSERT_EQ(LoadText(db, R"({"A": {
      "0x9": {"name": "DUP", "return_type": "float", "params": []},
      "0x10": {"name": "DUP", "return_type": "int", "build": "1207", "params": [{"type": "Ped", "name": "ped"}]}}})"),
            0);
  const NativeMethod* method = db.GetMethod(db.GetNamespace("A"), "DUP");
  ASSERT_NE(method, nullptr);
  // The map holds one record per name, whereas count goes up with every native read, so the two
  // differ as soon as a name repeats.
  EXPECT_EQ(db.GetNamespace("A")->size(), 1u);
  EXPECT_EQ(db.count, 2);
  EXPECT_EQ(method->hash, 9u);
  EXPECT_EQ(method->returns, NativeType::Float);
  // The native read second has no build and an empty params list. Neither clears what the first
  // one stored, so the record is a mixture: hash and return type from "0x9", build and parameter
  // from "0x10".
  EXPECT_EQ(method->build, 1207);
  ASSERT_EQ(method->params.size(), 1u);
  EXPECT_EQ(method->params[0].type, NativeType::Ped);
}

TEST(NativeDBLoad, ReloadMergesIntoTheRecordsInPlace) {
  class NativeDB db("");
  ASSERT_EQ(LoadText(db, R"({"A": {"0x01": {"name": "N", "return_type": "int", "build": "1207", "params": [
      {"type": "int", "name": "a"}, {"type": "Ped", "name": "p"}, {"type": ""}]}}})"),
            0);
  // This pointer is kept across the second load on purpose, to show that the record is updated
  // where it stands and not replaced.
  const NativeMethod* before = db.GetMethod(db.GetNamespace("A"), "N");
  ASSERT_NE(before, nullptr);

  // The new entry has another hash, a pointer result, one parameter fewer, no
  // build and no variadic end; the namespace Z is new.
  ASSERT_EQ(LoadText(db, R"({"A": {"0x02": {"name": "N", "return_type": "Vector3*", "params": [
      {"type": "float", "name": "f"}]}}, "Z": {"0x03": )" + Native("NEW") + "}}"),
            0);
  const NativeMethod* after = db.GetMethod(db.GetNamespace("A"), "N");
  EXPECT_EQ(after, before);
  // One native from the first load and two from the second make 3, though N was merged and there
  // are just two records.
  EXPECT_EQ(db.count, 3);
  EXPECT_EQ(after->hash, 2u);
  EXPECT_EQ(after->returns, NativeType::Vector3);
  EXPECT_TRUE(after->returnsPointer);
  EXPECT_EQ(after->build, 1207) << "no build text keeps the build";
  EXPECT_TRUE(after->variadic) << "variadic once set stays set";
  // Parameters are overwritten by position and the list is not cut. The new list has one entry, so
  // index 0 turns from int "a" into float "f" and index 1 keeps the Ped.
  ASSERT_EQ(after->params.size(), 2u) << "the lost last parameter stays";
  EXPECT_EQ(after->params[0].type, NativeType::Float);
  EXPECT_EQ(after->params[0].name, "f");
  EXPECT_EQ(after->params[1].type, NativeType::Ped);
  EXPECT_EQ(after->params[1].name, "p");
}

TEST(NativeDBLoad, FailedReloadKeepsTheFilledRecordsAndTheirHashes) {
  class NativeDB db("");
  // Unlike the BAD records of the test of result codes, this one has been read wholly once, so it
  // has a hash to keep.
  ASSERT_EQ(LoadText(db, R"({"A": {"0x01": )" + Native("N") + "}}"), 0);
  // Read again under another key, the record stops before its hash is set.
  EXPECT_EQ(LoadText(db, R"({"A": {"0x02": {"name": "N", "return_type": "float"}}})"), 12);
  const NativeMethod* method = db.GetMethod(db.GetNamespace("A"), "N");
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->hash, 1u);
  // The return type was stored before the missing params stopped the read with 12. The record now
  // has its new return type under its old hash, and the repeated read has been counted.
  EXPECT_EQ(method->returns, NativeType::Float);
  EXPECT_EQ(db.count, 2);
}

// The definitions take a database as current while its source hash stays
// the same, so it must follow every change to what the loads read and
// nothing else.
TEST(NativeDBLoad, SourceHashFollowsTheBytesRead) {
  // The two texts have the same length and differ in one letter of the native's name, so a hash
  // built on size or structure alone would not tell them apart.
  const std::string a = R"({"A": {"0x01": )" + Native("N") + "}}";
  const std::string edited = R"({"A": {"0x01": )" + Native("M") + "}}";
  // The lambda loads the texts in turn into one database and ignores the result codes, so a
  // sequence may include a load that fails.
  auto hashAfter = [](const std::vector<std::string>& texts) {
    class NativeDB db("");
    for (const std::string& text : texts) LoadText(db, text);
    return db.sourceHash;
  };
  // Zero is the state before anything was read, so a database that has read something must not
  // give 0.
  EXPECT_EQ(hashAfter({}), 0u);
  EXPECT_NE(hashAfter({a}), 0u);
  EXPECT_EQ(hashAfter({a}), hashAfter({a})) << "the same bytes, the same hash";
  // The hash is not a plain running total over all loads: a second load of the very same bytes
  // leaves it as it was.
  EXPECT_EQ(hashAfter({a, a}), hashAfter({a})) << "reading the same bytes again changes no record";
  EXPECT_NE(hashAfter({edited}), hashAfter({a})) << "one letter edited by hand";
  EXPECT_NE(hashAfter({a + " "}), hashAfter({a}));
  // After both loads the database holds N and M, after the edited text alone just M. The hash has
  // to reflect the sequence, not the last file.
  EXPECT_NE(hashAfter({a, edited}), hashAfter({edited})) << "a merge is not the last file alone";
  // The last text equals the first, but M from the middle load is still stored, so this is not the
  // database that a alone gives.
  EXPECT_NE(hashAfter({a, edited, a}), hashAfter({a}));
  EXPECT_NE(hashAfter({a, "{\"A\": 5}"}), hashAfter({a})) << "a load that fails half-way counts too";

  // LoadText would create a file, so this case loads directly from a path that does not exist.
  class NativeDB missing("/nonexistent/Natives.json");
  missing.Load();
  EXPECT_EQ(missing.sourceHash, 0u) << "nothing read, nothing counted";
}

// Members are read as the JSON reader keeps them: the last of equal keys
// wins, objects are read in ascending key order whatever the text's order,
// and members the loader does not know are skipped however deep they go.
TEST(NativeDBLoad, EqualKeysTextOrderAndUnknownMembers) {
  struct Case {
    const char* what;
    std::string text;
    std::int32_t code;
    std::vector<const char*> loaded;  // "NS.NAME" of the records that got their hash
  };
  // Reading this native fails with 5 and ends the load. That makes it a probe for order: natives
  // read before it appear in the loaded list, later ones do not.
  const std::string noName = R"({"return_type": "int", "params": []})";
  // In the rows on key order the good native G stands first in the text but sorts after the bad
  // one, so code 5 with an empty list proves that the sorted order was used. The 10000 nested
  // arrays check that skipping an unknown member copes with great depth.
  const Case cases[] = {
      {"a later native of the same key replaces a bad one", R"({"A": {"0x01": )" + noName + R"(, "0x01": )" +
                                                                 Native("N") + "}}",
       0, {"A.N"}},
      {"a later bad native of the same key replaces a good one", R"({"A": {"0x01": )" + Native("N") +
                                                                     R"(, "0x01": )" + noName + "}}",
       5, {}},
      {"a later member of the same name wins, text or not", R"({"A": {"0x01": )" + Native("N", "[]", R"(, "name": 5)") + "}}",
       5, {}},
      {"a later params wins", R"({"A": {"0x01": )" + Native("N", R"([{"type": "int", "name": "a"}])", R"(, "params": {})") + "}}",
       12, {}},
      {"a later namespace of the same name replaces a bad one", R"({"A": 5, "A": {"0x01": )" + Native("N") + "}}", 0,
       {"A.N"}},
      {"a later bad namespace replaces a good one", R"({"A": {"0x01": )" + Native("N") + R"(}, "A": 5})", 3, {}},
      {"namespaces in key order", R"({"B": {"0x01": )" + Native("G") + R"(}, "A": {"0x09": )" + noName + "}}", 5, {}},
      {"natives in key order", R"({"A": {"0x02": )" + Native("G") + R"(, "0x01": )" + noName + "}}", 5, {}},
      {"natives in key order, all good", R"({"A": {"0x02": )" + Native("G") + R"(, "0x01": )" + Native("F") + "}}", 0,
       {"A.F", "A.G"}},
      {"unknown members, nested or not", R"({"A": {"0x01": {"extra": {"name": 5, "params": 3, "x": [[{"type": 1}]]},
           "name": "N", "return_type": "int", "more": [1, {"a": []}],
           "params": [{"type": "int", "more": {"type": 1, "name": []}, "name": "a"}]}}, "B": {}})",
       0, {"A.N"}},
      {"deep nesting in an unknown member", R"({"A": {"0x01": )" +
                                                Native("N", "[]", R"(, "deep": )" + std::string(10000, '[') +
                                                                      std::string(10000, ']')) +
                                                "}}",
       0, {"A.N"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    class NativeDB db("");
    EXPECT_EQ(LoadText(db, c.text), c.code);
    // Records with hash 0 are left out because they were begun and not finished. The names are
    // gathered in the order the containers are walked, so a row has to list A.F before A.G.
    std::vector<std::string> loaded;
    for (const auto& space : db.namespaces) {
      for (const auto& native : space.second) {
        if (native.second.hash != 0) loaded.push_back(space.first + "." + native.first);
      }
    }
    // The expected names are turned into strings first, so that text is compared and not pointers.
    EXPECT_EQ(loaded, std::vector<std::string>(c.loaded.begin(), c.loaded.end()));
  }

  // The name inside "junk" must not be taken for the native's own, and the second parameter gives
  // its name twice around its type: the later "c" wins and the type is kept.
  class NativeDB db("");
  ASSERT_EQ(LoadText(db, R"({"A": {"0x01": {"junk": {"name": "X"}, "name": "N", "return_type": "int",
      "params": [{"type": "int", "name": "a"}, {"name": "b", "type": "float", "name": "c"}]}}})"),
            0);
  const NativeMethod* method = db.GetMethod(db.GetNamespace("A"), "N");
  ASSERT_NE(method, nullptr);
  ASSERT_EQ(method->params.size(), 2u);
  EXPECT_EQ(method->params[0].name, "a");
  EXPECT_EQ(method->params[1].type, NativeType::Float);
  EXPECT_EQ(method->params[1].name, "c");
  EXPECT_EQ(db.GetMethod(db.GetNamespace("A"), "X"), nullptr);
}

// The short ways of calls that take numbers, or numbers and handles, follow the
// parameters as they stand after every load, a failed one included.
TEST(NativeDBLoad, TheCommonCallFollowsTheParameters) {
  // A slot count of -1 means that the native has no such short way; 0 is a real plan, for a native
  // without parameters. In the two masks bit i stands for parameter i.
  struct PlanCase {
    const char* params;
    std::int32_t numberSlots;
    std::int32_t handleCallSlots;
    std::uint64_t floatSlots;
    std::uint64_t handleSlots;
  };
  // In int, float, Hash, float the floats are parameters 1 and 3, hence 0b1010. In Entity, float,
  // Vehicle the float gives 0b010 and the handles 0b101. One handle moves a native from the number
  // plan to the handle plan, so no row has both. Pointers, BOOL, Any and a variadic end rule out
  // either plan and leave both masks at 0.
  const PlanCase cases[] = {
      {"", 0, -1, 0, 0},
      {R"({"type": "int", "name": "a"}, {"type": "float", "name": "b"}, {"type": "Hash", "name": "c"},
          {"type": "float", "name": "d"})", 4, -1, 0b1010, 0},
      {R"({"type": "int", "name": "a"}, {"type": "Ped", "name": "p"})", -1, 2, 0, 0b10},
      {R"({"type": "Entity", "name": "e"}, {"type": "float", "name": "x"}, {"type": "Vehicle", "name": "v"})", -1, 3,
       0b010, 0b101},
      {R"({"type": "Ped*", "name": "p"})", -1, -1, 0, 0},
      {R"({"type": "Ped", "name": "p"}, {"type": "BOOL", "name": "b"})", -1, -1, 0, 0},
      {R"({"type": "int*", "name": "a"})", -1, -1, 0, 0},
      {R"({"type": "BOOL", "name": "a"})", -1, -1, 0, 0},
      {R"({"type": "Any", "name": "a"})", -1, -1, 0, 0},
      {R"({"type": "int", "name": "a"}, {"type": ""})", -1, -1, 0, 0},
  };
  for (const PlanCase& c : cases) {
    class NativeDB db("");
    ASSERT_EQ(LoadText(db, std::string(R"({"A": {"0x01": {"name": "N", "return_type": "int", "params": [)") +
                               c.params + "]}}}"),
              0)
        << c.params;
    const NativeMethod* method = db.GetMethod(db.GetNamespace("A"), "N");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->numberSlots, c.numberSlots) << c.params;
    EXPECT_EQ(method->handleCallSlots, c.handleCallSlots) << c.params;
    EXPECT_EQ(method->floatSlots, c.floatSlots) << c.params;
    EXPECT_EQ(method->handleSlots, c.handleSlots) << c.params;
  }

  class NativeDB db("");
  ASSERT_EQ(LoadText(db, R"({"A": {"0x01": {"name": "N", "return_type": "int", "params": [
      {"type": "int", "name": "a"}, {"type": "int", "name": "b"}]}}})"),
            0);
  const NativeMethod* method = db.GetMethod(db.GetNamespace("A"), "N");
  ASSERT_NE(method, nullptr);
  // The plan for two numbers has to exist first, or the checks after the failed load would not
  // show that it was withdrawn.
  ASSERT_EQ(method->numberSlots, 2);
  // The second parameter's type changes before the read fails on its name.
  EXPECT_NE(LoadText(db, R"({"A": {"0x01": {"name": "N", "return_type": "int", "params": [
      {"type": "float", "name": "a"}, {"type": "Ped"}]}}})"),
            0);
  EXPECT_EQ(method->hash, 1u);
  EXPECT_EQ(method->params[1].type, NativeType::Ped);
  // The plan has to be made again even when a load fails, since the parameters have already
  // changed. With the old count of 2 left in place, a call could still take the way for numbers
  // although parameter 1 is now a handle.
  EXPECT_EQ(method->numberSlots, -1) << "a record that now takes a Ped has no short way for numbers";
  EXPECT_EQ(method->handleCallSlots, 2) << "but one for handles";
}

TEST(NativeDBLoad, LookupsAreExactAndCreateNothing) {
  class NativeDB db("");
  ASSERT_EQ(LoadText(db, R"({"PLAYER": {"0x01": )" + Native("GET_PLAYER_PED") + "}, \"EMPTY\": {}}"), 0);
  EXPECT_NE(db.GetNamespace("EMPTY"), nullptr) << "a namespace without natives is kept";
  // Names are compared byte by byte: other case, a trailing blank or a mere beginning of a name
  // finds nothing.
  EXPECT_EQ(db.GetNamespace("player"), nullptr);
  EXPECT_EQ(db.GetNamespace("PLAYER "), nullptr);
  EXPECT_EQ(db.GetNamespace(""), nullptr);
  const NativeNamespace* player = db.GetNamespace("PLAYER");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(db.GetMethod(player, "get_player_ped"), nullptr);
  EXPECT_EQ(db.GetMethod(player, "GET_PLAYER"), nullptr);
  // A null namespace gives a null method, which is why the tests can pass the result of
  // GetNamespace straight on without checking it.
  EXPECT_EQ(db.GetMethod(nullptr, "GET_PLAYER_PED"), nullptr);
  // The sizes are checked after the failed lookups because indexing a map with a missing key would
  // have added an empty entry.
  EXPECT_EQ(db.namespaces.size(), 2u);
  EXPECT_EQ(player->size(), 1u);
}

// These tests run against the shared database file and not a made-up text. Google Test builds a
// new fixture object for each test, so each starts with an empty db.
class RealDatabase : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so a checkout without the file
    // reports skipped tests and no failures.
    if (!std::ifstream(kPath).good()) GTEST_SKIP() << kPath << " is not there";
    db.path = kPath;
  }
  // The macro has to expand to a string literal, because it is joined with the file name by
  // literal concatenation at compile time.
  static constexpr const char* kPath = TARVIK_SHARED_FIXTURES "/natives.json";
  class NativeDB db{""};
};

TEST_F(RealDatabase, LoadsWholly) {
  ASSERT_EQ(db.Load(), 0);
  EXPECT_EQ(db.namespaces.size(), 86u);
  EXPECT_EQ(db.count, 7132);
  // count goes up with every native read, while the sizes add up distinct records. The two agree
  // only if no native was merged into another, so the loop tests the file as much as the loader.
  std::size_t records = 0;
  for (const auto& space : db.namespaces) records += space.second.size();
  EXPECT_EQ(records, 7132u) << "no two natives of the file share a name";

  const NativeMethod* ped = db.GetMethod(db.GetNamespace("PLAYER"), "GET_PLAYER_PED");
  ASSERT_NE(ped, nullptr);
  EXPECT_EQ(ped->hash, 0x275F255ED201B937u);
  EXPECT_EQ(ped->returns, NativeType::Ped);
  EXPECT_FALSE(ped->returnsPointer);
  EXPECT_EQ(ped->build, 1207);
  ASSERT_EQ(ped->params.size(), 1u);
  EXPECT_EQ(ped->params[0].type, NativeType::Player);
  EXPECT_EQ(ped->params[0].name, "player");

  const NativeMethod* coords = db.GetMethod(db.GetNamespace("ENTITY"), "GET_ENTITY_COORDS");
  ASSERT_NE(coords, nullptr);
  // This hash has its top bit set, so it comes through intact only in an unsigned 64-bit read.
  EXPECT_EQ(coords->hash, 0xA86D5F069399F44Du);
  EXPECT_EQ(coords->returns, NativeType::Vector3);
  ASSERT_EQ(coords->params.size(), 3u);
  EXPECT_EQ(coords->params[2].type, NativeType::Bool);

  const NativeMethod* format = db.GetMethod(db.GetNamespace("MISC"), "VAR_STRING");
  ASSERT_NE(format, nullptr);
  EXPECT_TRUE(format->variadic);
  EXPECT_EQ(format->params.size(), 1u);
}

// Callers may hold pointers to namespaces and methods while the database is loaded again. They
// stay valid because a reload writes into the existing records.
TEST_F(RealDatabase, ReloadDoublesTheCountAndKeepsEveryAddress) {
  ASSERT_EQ(db.Load(), 0);
  const NativeNamespace* player = db.GetNamespace("PLAYER");
  const NativeMethod* ped = db.GetMethod(player, "GET_PLAYER_PED");
  ASSERT_NE(ped, nullptr);
  ASSERT_EQ(db.Load(), 0);
  // Every native is counted again although no record is added, so after a reload count is no
  // measure of how many natives there are.
  EXPECT_EQ(db.count, 2 * 7132);
  EXPECT_EQ(db.namespaces.size(), 86u);
  EXPECT_EQ(db.GetNamespace("PLAYER"), player);
  EXPECT_EQ(db.GetMethod(player, "GET_PLAYER_PED"), ped);
  // The parameter is written over at its position; appending would have left two.
  EXPECT_EQ(ped->params.size(), 1u);
}

}  // namespace
