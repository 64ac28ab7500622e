// tarvik.save and tarvik.load in the substitute host: a value of every kind
// through a restart, the refusals, damaged files kept rather than lost, a
// link at the data file's path, and script names a file name cannot hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_folder.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so tests share no folder, while repeated calls of
// Run within one test use the same folder and so act as restarts of the game.
class SavedData : public ::testing::Test {
 protected:
  RunResult Run(int frames = 2) { return game.Run({"--frames", std::to_string(frames)}); }
  GameFolder game;
};

// A script that saves a value of every kind when it finds nothing saved, and
// compares what it loads with a fresh copy when it finds something.
const char kKeepScript[] = R"lua(
  local function same(a, b, path)
    if type(a) ~= type(b) then return false, path .. ": " .. type(a) .. " vs " .. type(b) end
    if type(a) == "number" then
      local ok = a == b and (a ~= 0 or 1 / a == 1 / b)
      return ok, path .. ": " .. string.format("%.17g", a) .. " vs " .. string.format("%.17g", b)
    end
    if type(a) ~= "table" then return a == b, path .. ": " .. tostring(a) .. " vs " .. tostring(b) end
    for k, v in pairs(a) do
      local ok, why = same(v, b[k], path .. "." .. tostring(k))
      if not ok then return false, why end
    end
    for k in pairs(b) do
      if a[k] == nil then return false, path .. "." .. tostring(k) .. " is missing" end
    end
    return true
  end
  local function value()
    local deep = {}
    local level = deep
    for i = 2, 15 do level.next = {} level = level.next end
    level.bottom = "reached"
    local bytes = {}
    for i = 0, 255 do bytes[#bytes + 1] = string.char(i) end
    return {
      int = 42, negative = -7, third = 1 / 3, tenth = 0.1, negzero = -0.0, above53 = 2^53 + 2,
      big = 2^63, huge = 1.7976931348623157e308, tiny = 5e-324, yes = true, no = false,
      text = "line\n\"quoted\"\0end", bytes = table.concat(bytes), utf8 = "caf\195\169",
      list = {1, "two", {3}}, sparse = {[1] = "a", [3] = "c"}, mixed = {10, 20, x = "y"},
      [1.5] = "number key", [true] = "boolean key", [-1] = "negative key", ["$pairs"] = {["$bytes"] = "x"},
      empty = {}, deep = deep,
    }
  end
  local loaded, problem = tarvik.load()
  if loaded == nil then
    print("nothing saved (" .. select("#", tarvik.load()) .. " value, " .. tostring(problem) .. ")")
    print("saved: " .. tostring(tarvik.save(value())))
  else
    local ok, why = same(loaded, value(), "value")
    print("loaded the same: " .. tostring(ok) .. " " .. tostring(why))
  end
  return {}
)lua";

// The first run saves and the second compares, both from the same script. The comparison goes
// through the keys of both tables, so a lost key and an added one are both noticed, and it divides
// 1 by a zero to tell -0.0 from 0. The deep value is at the limit of 16 levels: its first table,
// 14 more from the loop over 2 to 15, and the table around them.
TEST_F(SavedData, EveryKindComesBackAfterARestart) {
  game.Script("keep.lua", kKeepScript);
  RunResult first = Run();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  // With no file, load returns a lone nil. A damaged file gives nil and a problem text instead, so
  // a script can tell the two apart.
  EXPECT_GE(first.Find("nothing saved (1 value, nil)"), 0) << first.output;
  EXPECT_GE(first.Find("saved: true"), 0) << first.output;
  ASSERT_TRUE(game.Exists("Tarvik/Data/keep.lua.json"));
  // JSON object keys are strings, but this table also has the keys 1.5, true and -1. Its entries
  // are therefore stored as pairs of key and value, here "int" with 42.
  EXPECT_NE(game.Read("Tarvik/Data/keep.lua.json").find("[\"int\",42]"), std::string::npos);

  RunResult second = Run();
  ASSERT_EQ(second.exitCode, 0) << second.output;
  // The second word is the reason for a difference; nil means that none was found.
  EXPECT_GE(second.Find("loaded the same: true nil"), 0) << second.output;
  EXPECT_EQ(second.Find("WARNING"), -1) << second.output;
}

// Each refused value is just past a rule. The deep table has 1 + 16 = 17 levels, one more than
// allowed. The size counts the JSON text with its two quotes: 1048575 letters make 1048577 bytes,
// one too many, while 1048574 make exactly 1048576 and are saved. The script reads "kept" back
// after nine refused saves and before the next good one, so that line shows the first file
// untouched.
TEST_F(SavedData, RefusedValuesLeaveTheSavedFileAlone) {
  game.Script("keep.lua", R"(
    print("first: " .. tostring(tarvik.save({ kept = "yes" })))
    local cyclic = {}
    cyclic.self = cyclic
    local deep = {}
    local level = deep
    for i = 2, 17 do level.next = {} level = level.next end
    local cases = {
      { "function", function() end }, { "cyclic", cyclic }, { "deep", deep }, { "inf", { 1, 1 / 0 } },
      { "-inf", -1 / 0 }, { "nan", { x = 0 / 0 } }, { "coroutine", coroutine.create(print) },
      { "too large", string.rep("x", 1048575) },
    }
    for _, case in ipairs(cases) do print(case[1] .. ": " .. select(2, pcall(tarvik.save, case[2]))) end
    print("none: " .. select(2, pcall(tarvik.save)))
    print("kept: " .. tarvik.load().kept)
    print("at the limit: " .. tostring(tarvik.save(string.rep("x", 1048574))))
    print("loaded back: " .. #tarvik.load())
    return {}
  )");
  RunResult run = Run();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* line : {
           "first: true",
           "function: bad argument #1 to '?' (cannot save a function)",
           "cyclic: bad argument #1 to '?' (cannot save a cyclic table)",
           "deep: bad argument #1 to '?' (cannot save a table nested deeper than 16 levels)",
           "inf: bad argument #1 to '?' (cannot save the number inf: only finite numbers)",
           "-inf: bad argument #1 to '?' (cannot save the number -inf: only finite numbers)",
           "nan: bad argument #1 to '?' (cannot save the number nan: only finite numbers)",
           "coroutine: bad argument #1 to '?' (cannot save a thread)",
           "too large: saved data too large (1048577 bytes, at most 1048576)",
           "none: bad argument #1 to '?' (value expected)",
           "kept: yes",
           "at the limit: true",
           "loaded back: 1048574",
       }) {
    // The label before each colon keeps the lines apart. The text for inf does not match the line
    // for -inf either, because the number after "cannot save the number" differs.
    EXPECT_EQ(run.Count(line), 1) << line << "\n" << run.output;
  }
}

// Loads twice, saves, and loads what it saved.
const char kDamageScript[] = R"(
  local value, problem = tarvik.load()
  print("load: " .. tostring(value) .. " | " .. tostring(problem))
  print("again: " .. tostring(select(2, tarvik.load()) ~= nil))
  print("save: " .. tostring(tarvik.save({ fresh = true })))
  print("after: " .. tostring(tarvik.load().fresh))
  return {}
)";

// A damaged file goes through two stages: load reports it and leaves it in place, and the next
// save moves it to the .bad name before the new data takes the path. The second case is valid JSON
// that breaks the rule for "$bytes", and the third shows that an empty file counts as damaged, not
// as nothing saved.
TEST_F(SavedData, ADamagedFileIsReportedOnceAndKeptAtTheNextSave) {
  struct Case {
    const char* content;
    const char* problem;
  } cases[] = {
      {"{\"half\": [1, 2", "parse error at line 1"},
      {"{\"$bytes\": \"zz\"}", "a \"$bytes\" string that is not hex"},
      {"", "parse error at line 1, column 1"},
  };
  for (const Case& c : cases) {
    // Each case needs a folder without the files of the one before, so the loop makes its own and
    // leaves the fixture's unused.
    GameFolder folder;
    folder.Write("Tarvik/Data/keep.lua.json", c.content);
    folder.Script("keep.lua", kDamageScript);
    RunResult run = folder.Run({"--frames", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string path = PluginPath("Data/keep.lua.json");
    EXPECT_GE(run.Find("load: nil | " + path + " is damaged: " + c.problem), 0) << c.content << "\n" << run.output;
    EXPECT_GE(run.Find("again: true"), 0) << run.output;
    // The pattern ends inside the parenthesis because a parse error may go on with further detail.
    int warning = run.Find("Saved data " + path + " is damaged (" + c.problem);
    ASSERT_GE(warning, 0) << run.output;
    EXPECT_NE(run.lines[warning].find("WARNING"), std::string::npos) << run.lines[warning];
    EXPECT_NE(run.lines[warning].find("it is kept as " + path + ".bad at the next save"), std::string::npos);
    // The script's own output says "is damaged: " with a colon, and only the log record has the
    // parenthesis. The count is thus of warnings alone: one, although load was called twice before
    // the save.
    EXPECT_EQ(run.Count(" is damaged ("), 1) << run.output;
    EXPECT_GE(run.Find("save: true"), 0) << run.output;
    EXPECT_GE(run.Find("after: true"), 0) << run.output;
    EXPECT_EQ(folder.Read("Tarvik/Data/keep.lua.json.bad"), c.content);
    EXPECT_EQ(folder.Read("Tarvik/Data/keep.lua.json"), "{\"fresh\":true}");
  }
}

// No load has looked at the file here, so save itself must find the damage before it replaces the
// file. The warning still comes once, followed by the record of where the old content went.
TEST_F(SavedData, ASaveWithoutALoadStillKeepsADamagedFile) {
  game.Write("Tarvik/Data/keep.lua.json", "not json at all");
  game.Script("keep.lua", "print('save: ' .. tostring(tarvik.save(1))) return {}");
  RunResult run = Run();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("save: true"), 0) << run.output;
  EXPECT_EQ(run.Count(" is damaged ("), 1) << run.output;
  EXPECT_GE(run.Find("The damaged saved data " + PluginPath("Data/keep.lua.json") + " was kept as " +
                     PluginPath("Data/keep.lua.json.bad")),
            0)
      << run.output;
  EXPECT_EQ(game.Read("Tarvik/Data/keep.lua.json.bad"), "not json at all");
  // A bare number is a complete saved value; no table is needed around it.
  EXPECT_EQ(game.Read("Tarvik/Data/keep.lua.json"), "1");
}

TEST_F(SavedData, ALinkAtTheDataFileIsReplacedNotWrittenThrough) {
  // Wine shows a Linux link to Windows programs as the file it points to, so
  // the Windows build cannot see this link for what it is.
  if (WindowsBuild()) GTEST_SKIP() << "a Linux link is no link to Windows programs under Wine";
  // A link to a file that reads as saved data, and one to a file that does
  // not, which is kept aside: in both the file linked to stays as it was.
  for (const char* content : {"[9]", "precious"}) {
    GameFolder folder;
    fs::path root = folder.Path();
    folder.Write("victim.txt", content);
    // The link is made before the plugin first runs, so the data folder has to exist already.
    folder.MakeFolder("Tarvik/Data");
    fs::create_symlink(root / "victim.txt", root / "Tarvik/Data/keep.lua.json");
    folder.Script("keep.lua", "print('save: ' .. tostring(tarvik.save({ 1, 2 }))) return {}");
    RunResult run = folder.Run({"--frames", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GE(run.Find("save: true"), 0) << run.output;
    EXPECT_EQ(folder.Read("victim.txt"), content);
    // A save that wrote through the link would leave it in place and change victim.txt; here a
    // plain file has taken its path.
    EXPECT_FALSE(fs::is_symlink(root / "Tarvik/Data/keep.lua.json")) << content;
    EXPECT_EQ(folder.Read("Tarvik/Data/keep.lua.json"), "[1,2]");
    // "[9]" reads as saved data, so nothing is kept aside, and is_symlink is false for a path that
    // does not exist. "precious" does not, and the .bad entry must be the link itself, moved and
    // not copied.
    EXPECT_EQ(fs::is_symlink(root / "Tarvik/Data/keep.lua.json.bad"), std::string(content) == "precious") << content;
  }
}

// An escape is a percent sign and the character's hex code, so the percent sign has to be escaped
// too: 100%.lua becomes 100%25.lua. Otherwise a script whose name already looks escaped could
// share a data file with another.
TEST_F(SavedData, ScriptNamesAFileNameCannotHoldAreEscaped) {
  std::vector<std::pair<std::string, std::string>> names = {{"100%.lua", "100%25.lua.json"}};
  // Windows cannot open a file named like a device, nor hold these
  // characters in a name, so only Linux has such scripts.
  if (!WindowsBuild()) {
    // The device name is broken up by escaping its first letter, c being 63 in hex. Linux gets the
    // same escaping although it could hold these names as they are.
    names.push_back({"con.lua", "%63on.lua.json"});
    names.push_back({"a:b?.lua", "a%3Ab%3F.lua.json"});
  }
  // Each script saves its own path, so the second run shows not only that data came back but that
  // it went to the right script. In the first run last is nil.
  const char* script = R"(
    local last = tarvik.load()
    print("loaded " .. tostring(last))
    tarvik.save(debug.getinfo(1, "S").short_src)
    return {}
  )";
  for (const auto& name : names) game.Script(name.first, script);
  ASSERT_EQ(Run().exitCode, 0);
  RunResult second = Run();
  ASSERT_EQ(second.exitCode, 0) << second.output;
  for (const auto& name : names) {
    EXPECT_TRUE(game.Exists("Tarvik/Data/" + name.second)) << name.second;
    EXPECT_GE(second.Find("loaded " + PluginPath("Scripts/" + name.first)), 0) << name.first << "\n" << second.output;
  }
}

// Names outside the ANSI code page: the data file is written under the
// script's own name, which the next start reads back.
TEST_F(SavedData, ScriptsWithAnyLettersGetTheirDataBack) {
  // The names are spelled as UTF-8 bytes, so they do not depend on the encoding of the source. A
  // hex escape takes in every hex digit after it, so a letter from a to f directly behind one
  // would need a split string.
  const std::vector<std::string> names = {"caf\xC3\xA9.lua", "\xE6\x97\xA5\xE6\x9C\xAC.lua", "\xD0\x81\xD0\xB6.lua"};
  // The pattern keeps what follows the last slash or backslash, so the printed name is the same
  // with the paths of either system.
  const char* script = R"(
    local name = debug.getinfo(1, "S").short_src:match("[^/\\]+$")
    local last = tarvik.load()
    if last == nil then
      print(name .. " saved " .. tostring(tarvik.save({n = 1})))
    else
      print(name .. " loaded n = " .. tostring(last.n))
    end
    return {}
  )";
  for (const std::string& name : names) game.Script(name, script);
  RunResult first = Run();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  RunResult second = Run();
  ASSERT_EQ(second.exitCode, 0) << second.output;
  for (const std::string& name : names) {
    EXPECT_GE(first.Find(name + " saved true"), 0) << name << "\n" << first.output;
    EXPECT_TRUE(game.Exists("Tarvik/Data/" + name + ".json")) << name;
    EXPECT_GE(second.Find(name + " loaded n = 1"), 0) << name << "\n" << second.output;
  }
  // One file per script and nothing else: a second file under a differently encoded name, or a
  // leftover from saving, would raise the count.
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(game.Path() + "/Tarvik/Data")) written.push_back(entry.path().filename().string());
  EXPECT_EQ(written.size(), names.size()) << ::testing::PrintToString(written);
}

}  // namespace
