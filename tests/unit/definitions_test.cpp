// Editor definitions: the annotation files load as Lua, every annotation line
// follows the language server's grammar, odd database names and every type
// map as documented, files stay below the preload size, and the folder is
// rewritten whole only when what it would hold changes; its stamp answers for
// an unchanged database file without building anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "core/content_hash.h"
#include "definitions/annotations.h"
#include "definitions/definitions_folder.h"
#include "log_capture.h"
#include "natives/native_db.h"

namespace {

namespace fs = std::filesystem;

// ---- the annotation grammar, as far as these files use it -------------------

struct Cursor {
  // A reference, not a copy: the line must outlive the cursor that walks it.
  const std::string& text;
  std::size_t at = 0;
  bool Done() const { return at >= text.size(); }
  // The zero byte at the end belongs to no class of characters the grammar accepts, so loops such
  // as the one in Name stop there without a bounds check of their own.
  char Peek() const { return Done() ? '\0' : text[at]; }
  // Moves on only when the whole token matches; a failed try leaves the position as it was, so
  // callers can try one alternative after another. A token longer than the rest of the text simply
  // does not match.
  bool Eat(const std::string& token) {
    if (text.compare(at, token.size(), token) != 0) return false;
    at += token.size();
    return true;
  }
};

// Compares whole names, so "end" is a keyword while "end_" passes.
bool IsKeyword(const std::string& name) {
  static const char* const keywords[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                         "function", "goto", "if", "in", "local", "nil", "not", "or",
                                         "repeat", "return", "then", "true", "until", "while"};
  for (const char* keyword : keywords) {
    if (name == keyword) return true;
  }
  return false;
}

// Reads a letter or underscore, then letters, digits and underscores. The casts matter because
// isalpha and isalnum are undefined for negative char values, which bytes above 127 can be. When
// it fails, neither the position nor *out has changed.
bool Name(Cursor& c, std::string* out = nullptr) {
  std::size_t start = c.at;
  if (!(std::isalpha(static_cast<unsigned char>(c.Peek())) || c.Peek() == '_')) return false;
  while (std::isalnum(static_cast<unsigned char>(c.Peek())) || c.Peek() == '_') ++c.at;
  if (out != nullptr) *out = c.text.substr(start, c.at - start);
  return true;
}

// One or more names joined by dots, such as NativeObject.int. A dot with no name after it fails.
bool ClassName(Cursor& c) {
  if (!Name(c)) return false;
  while (c.Eat(".")) {
    if (!Name(c)) return false;
  }
  return true;
}

// Declared ahead because the grammar is recursive: Type reads atoms, an atom can be a function
// type, and that holds types again.
bool Type(Cursor& c);

// Reads what follows the word "fun", which Atom has already eaten, as in "(a: integer, b: string):
// boolean". The blank before a name is optional, the one after a colon is not. A comma must be
// followed by another parameter, and the result may be left out.
bool FunType(Cursor& c) {
  if (!c.Eat("(")) return false;
  if (!c.Eat(")")) {
    do {
      c.Eat(" ");
      if (!Name(c) || !c.Eat(": ") || !Type(c)) return false;
    } while (c.Eat(","));
    if (!c.Eat(")")) return false;
  }
  if (c.Eat(": ")) return Type(c);
  return true;
}

// One member of a union: a quoted literal, "function", a function type or a class name. A literal
// without its closing quote runs to the end of the line and fails there.
bool Atom(Cursor& c) {
  if (c.Eat("\"")) {
    while (!c.Done() && c.Peek() != '"') ++c.at;
    return c.Eat("\"");
  }
  // The built-in type "function" before "fun(...)", which it starts like.
  if (c.Eat("function")) return true;
  if (c.Eat("fun")) return FunType(c);
  if (!ClassName(c)) return false;
  // Both suffixes are optional and taken once each in this order, which lets "ffi.cdata*" through.
  c.Eat("*");
  c.Eat("[]");
  return true;
}

// Atoms joined by bars: "string|NativeObject.char|nil" reads three of them. A bar at the end
// fails, since an atom must follow it.
bool Type(Cursor& c) {
  if (!Atom(c)) return false;
  while (c.Eat("|")) {
    if (!Atom(c)) return false;
  }
  return true;
}

// The rest of a line after a type: nothing, or a blank and a description.
bool End(Cursor& c) { return c.Done() || (c.Eat(" ") && !c.Done()); }

// What follows "@param ". A keyword is refused because Lua could not compile a function with such
// a parameter name; "?" after the name marks it optional, and "..." needs a type like any name.
bool Param(Cursor& c) {
  std::string name;
  if (c.Eat("...")) return c.Eat(" ") && Type(c) && End(c);
  if (!Name(c, &name) || IsKeyword(name)) return false;
  c.Eat("?");
  return c.Eat(" ") && Type(c) && End(c);
}

// What follows "@field ": either a key type in brackets or a name with an optional "?", then the
// type of the value.
bool Field(Cursor& c) {
  if (c.Eat("[")) {
    if (!Type(c) || !c.Eat("]")) return false;
  } else {
    if (!Name(c)) return false;
    c.Eat("?");
  }
  return c.Eat(" ") && Type(c) && End(c);
}

// What follows "@operator ". No name in the list starts another, so the order in which they are
// tried does not matter. A longer word that merely begins with one fails at the next step, which
// wants "(" or ": ".
bool Operator(Cursor& c) {
  static const char* const operators[] = {"add", "sub", "mul", "div", "mod", "pow", "unm", "concat", "len", "idiv"};
  bool known = false;
  for (const char* op : operators) {
    if (c.Eat(op)) {
      known = true;
      break;
    }
  }
  if (!known) return false;
  // The operand is optional: "mul(number): Vector3" has one, "unm: Vector3" has none. An opened
  // parenthesis must hold a type and be closed.
  if (c.Eat("(") && !(Type(c) && c.Eat(")"))) return false;
  return c.Eat(": ") && Type(c) && c.Done();
}

// A class name alone, or with its parent as in "Ped: Entity". Unlike parameters and fields, it
// allows no description after it.
bool Class(Cursor& c) {
  if (!ClassName(c)) return false;
  if (c.Done()) return true;
  return c.Eat(": ") && Type(c) && c.Done();
}

// True when a line that starts with three dashes is a valid annotation or
// description line.
bool ParsesAsAnnotation(const std::string& line) {
  // Each tag is eaten together with its blank, so a bare "---@param" falls through to the final
  // false, as does a tag not listed here. That makes a new kind of annotation fail these tests
  // until the grammar learns it.
  Cursor c{line};
  if (!c.Eat("---")) return false;
  if (c.Done()) return true;
  if (c.Peek() != '@') return true;  // a description
  if (c.Eat("@meta")) return c.Done();
  if (c.Eat("@param ")) return Param(c);
  if (c.Eat("@return ")) return Type(c) && End(c);
  if (c.Eat("@field ")) return Field(c);
  if (c.Eat("@class ")) return Class(c);
  if (c.Eat("@operator ")) return Operator(c);
  if (c.Eat("@alias ")) return ClassName(c) && c.Eat(" ") && Type(c) && c.Done();
  return false;
}

// The newline that ends the text adds no empty line, and a carriage return would stay at the end
// of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Compiles the text with LuaJIT; the error message when it does not compile.
std::string CompileError(const DefinitionFile& file) {
  lua_State* L = luaL_newstate();
  int status = luaL_loadbuffer(L, file.text.data(), file.text.size(), file.name.c_str());
  // The message belongs to the Lua state, so it is copied into the std::string before lua_close
  // frees it. The chunk is only compiled, never run.
  std::string error = status == 0 ? "" : lua_tostring(L, -1);
  lua_close(L);
  return error;
}

// Every file compiles, every annotation line parses, and each function's
// parameter list is the names of the @param lines above it, in order.
void ExpectWellFormed(const std::vector<DefinitionFile>& files) {
  // Matches a whole one-line function whose name has two parts joined by ":" or "."; the first
  // group captures the text between the parentheses.
  static const std::regex function(R"(^function [A-Za-z_][A-Za-z0-9_]*[:.][A-Za-z_][A-Za-z0-9_]*\((.*)\) end$)");
  for (const DefinitionFile& file : files) {
    EXPECT_EQ(CompileError(file), "") << file.name;
    // Names gathered since the last matched function. They are cleared only there, so a @param
    // line that belongs to no function shows up as a mismatch at the next one.
    std::vector<std::string> params;
    for (const std::string& line : Lines(file.text)) {
      if (line.compare(0, 3, "---") == 0) {
        EXPECT_TRUE(ParsesAsAnnotation(line)) << file.name << ": " << line;
        // "---@param " is 10 characters long, and the name runs from there to the next blank:
        // "---@param end_ string" gives "end_", and "---@param ... any" gives "...".
        if (line.compare(0, 10, "---@param ") == 0) params.push_back(line.substr(10, line.find(' ', 10) - 10));
        continue;
      }
      std::smatch match;
      if (!std::regex_match(line, match, function)) continue;
      std::string expected;
      for (const std::string& name : params) {
        // The "?" belongs to the annotation alone, so "count?" must appear as "count" in the
        // function's parentheses.
        std::string bare = name.back() == '?' ? name.substr(0, name.size() - 1) : name;
        expected += (expected.empty() ? "" : ", ") + bare;
      }
      EXPECT_EQ(match[1].str(), expected) << file.name << ": " << line;
      params.clear();
    }
  }
}

// Matches the name with its letter case. The pointer leads into the given vector, so that must
// outlive it and stay unchanged; null when no file has the name.
const DefinitionFile* FindFile(const std::vector<DefinitionFile>& files, const std::string& name) {
  for (const DefinitionFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// Builds a database parameter from a type as the database spells it: "float*" becomes a type and a
// pointer flag. It shares its name with the grammar's Param, and the arguments tell the two apart.
NativeParam Param(const std::string& typeText, const std::string& name) {
  ParsedType parsed = ParseTypeString(typeText);
  return NativeParam{parsed.type, name, parsed.isPointer};
}

// Builds a native as the database would hold it. The build is fixed at 1207, which the expected
// "build 1207" in the annotation text relies on.
NativeMethod Method(std::uint64_t hash, const std::string& returns, std::vector<NativeParam> params, bool variadic = false) {
  ParsedType parsed = ParseTypeString(returns);
  NativeMethod method;
  method.hash = hash;
  method.returns = parsed.type;
  method.returnsPointer = parsed.isPointer;
  method.params = std::move(params);
  method.build = 1207;
  method.variadic = variadic;
  return method;
}

// ---- names and types ------------------------------------------------------------

TEST(Definitions, OddParameterNamesBecomeValidDistinctLuaNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // Keywords get an underscore, and so does "self", which a method declared with ":" already has.
  // Characters that no Lua name can hold are dropped; when nothing is left the name is "arg" and
  // the position from 1, so "" in second place becomes "arg2". A leading digit gets an underscore
  // before it. Repeats are numbered from 2, and a name made that way counts as taken: the second
  // "p0" becomes "p0_2", so the parameter really called "p0_2" must become "p0_2_2".
  const Case cases[] = {
      {{"end", "local", "self", "function"}, {"end_", "local_", "self_", "function_"}},
      {{"...", "", "my param", "a.b", "p-q"}, {"arg1", "arg2", "myparam", "ab", "pq"}},
      {{"1st", "2", "x\n--"}, {"_1st", "_2", "x"}},
      {{"p0", "p0", "p0", "p0_2"}, {"p0", "p0_2", "p0_3", "p0_2_2"}},
      {{"caf\xc3\xa9", "\xff"}, {"caf", "arg2"}},
  };
  for (const Case& c : cases) {
    NativeMethod method;
    for (const std::string& name : c.names) method.params.push_back(NativeParam{NativeType::Int, name, false});
    EXPECT_EQ(LuaParamNames(method), c.expected) << c.names.front();
  }
}

TEST(Definitions, TypesMapAsTheCallsConvertThem) {
  struct Case {
    const char* typeText;
    const char* param;   // the annotation of a parameter of this type
    const char* result;  // of a result of this type; "" for none
  };
  // A pointer parameter may be nil, while no result type says so. Parameter and result differ for
  // some types: an Any is taken as an object but comes back as an integer, and a plain char comes
  // back as a string. Entity types and Vector3 keep their class name with or without the star.
  const Case cases[] = {
      {"int", "integer", "integer"},
      {"Hash", "integer", "integer"},
      {"Any", "NativeObject.Any", "integer"},
      {"float", "number", "number"},
      {"BOOL", "boolean", "boolean"},
      {"char", "NativeObject.char", "string"},
      {"const char*", "string|NativeObject.char|nil", "NativeObject.char"},
      {"char*", "string|NativeObject.char|nil", "NativeObject.char"},
      {"Ped", "Ped", "Ped"},
      {"Entity", "Entity", "Entity"},
      {"Volume", "Volume", "Volume"},
      {"Vector3", "Vector3", "Vector3"},
      {"Vector3*", "Vector3|nil", "Vector3"},
      {"Entity*", "Entity|nil", "Entity"},
      {"int*", "NativeObject.int|nil", "NativeObject.int"},
      {"float*", "NativeObject.float|nil", "NativeObject.float"},
      {"BOOL*", "NativeObject.BOOL|nil", "NativeObject.BOOL"},
      {"Any*", "NativeObject.Any|ffi.cdata*|nil", "NativeObject.Any"},
      {"void", "NativeObject", ""},
      {"void*", "NativeObject|nil", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParamAnnotationType(Param(c.typeText, "x")), c.param) << c.typeText;
    EXPECT_EQ(ResultAnnotationType(Method(1, c.typeText, {})), c.result) << c.typeText;
  }
}

TEST(Definitions, NativesBecomeAnnotatedMethods) {
  class NativeDB db("unused");
  // The second parameter is a Lua keyword, so the annotation and the function's list must both say
  // "end_".
  db.namespaces["PED"]["SET_PED_THING"] =
      Method(0x5BA652A0CD14DF2Full, "BOOL", {Param("Ped", "ped"), Param("const char*", "end"), Param("float*", "out")});
  db.namespaces["PED"]["FORMAT"] = Method(0x1ull, "void", {Param("int", "n")}, true);
  // Variadic without a named parameter: the list must be "(...)", with no comma before the dots.
  db.namespaces["PED"]["NOTHING"] = Method(0x2ull, "void", {}, true);
  // Two names that cannot be methods: the first leaves only a comment pointing to native.call, and
  // the second must not appear as PED:end, which would not compile.
  db.namespaces["PED"]["bad name"] = Method(0x3ull, "void", {});
  db.namespaces["PED"]["end"] = Method(0x4ull, "void", {});
  db.namespaces["odd space"]["F"] = Method(0x5ull, "void", {});
  db.namespaces["misc"]["F"] = Method(0x6ull, "void", {});  // hidden by the module in scripts
  // The name of a key constant, so like the two namespaces before it this one gets no file.
  db.namespaces["VK_F7"]["F"] = Method(0x7ull, "void", {});
  std::vector<DefinitionFile> files = BuildDefinitionFiles(db);
  ExpectWellFormed(files);

  ASSERT_EQ(files.size(), 2u) << "PED.lua and tarvik.lua only";
  const DefinitionFile* ped = FindFile(files, "PED.lua");
  ASSERT_NE(ped, nullptr);
  // The first 9 characters are "---@meta" and its newline, so nothing may stand before that tag.
  EXPECT_EQ(ped->text.compare(0, 9, "---@meta\n"), 0);
  EXPECT_NE(ped->text.find("\nPED = {}\n"), std::string::npos);
  // Searched as one piece, which also proves that the lines follow each other directly and in this
  // order.
  EXPECT_NE(ped->text.find("--- Hash 0x5BA652A0CD14DF2F, build 1207.\n"
                           "---@param ped Ped\n"
                           "---@param end_ string|NativeObject.char|nil\n"
                           "---@param out NativeObject.float|nil\n"
                           "---@return boolean\n"
                           "function PED:SET_PED_THING(ped, end_, out) end\n"),
            std::string::npos)
      << ped->text;
  EXPECT_NE(ped->text.find("---@param n integer\n---@param ... any\nfunction PED:FORMAT(n, ...) end\n"), std::string::npos);
  EXPECT_NE(ped->text.find("---@param ... any\nfunction PED:NOTHING(...) end\n"), std::string::npos);
  EXPECT_NE(ped->text.find("-- PED.\"bad name\" is no Lua name: reach it with native.call.\n"), std::string::npos);
  EXPECT_EQ(ped->text.find("PED:end"), std::string::npos);
}

TEST(Definitions, CommentsEscapeWhatCouldEndThem) {
  class NativeDB db("unused");
  // Written raw into a comment, the newline would end it and "NS = nil --" would run as code.
  db.namespaces["NS"]["x\nNS = nil --"] = Method(0x1ull, "void", {});
  // Lua ends a line at a carriage return too. The backslash is escaped as well, so a name that
  // really holds the characters "\x0D" cannot be mistaken for an escaped one.
  db.namespaces["NS"]["y\r\\"] = Method(0x2ull, "void", {});
  std::vector<DefinitionFile> files = BuildDefinitionFiles(db);
  // Not enough by itself: the assignment in the first name would compile too if it slipped out of
  // its comment. The searches below for the escaped text settle that.
  ExpectWellFormed(files);
  const DefinitionFile* ns = FindFile(files, "NS.lua");
  ASSERT_NE(ns, nullptr);
  EXPECT_NE(ns->text.find("-- NS.\"x\\x0ANS = nil --\" is no Lua name"), std::string::npos) << ns->text;
  EXPECT_NE(ns->text.find("-- NS.\"y\\x0D\\x5C\" is no Lua name"), std::string::npos) << ns->text;
}

TEST(Definitions, FileNamesStayDistinctWithoutLetterCaseAndAvoidDeviceNames) {
  class NativeDB db("unused");
  // Three names differ only in letter case, which would be one file on a file system that ignores
  // it. "CON" and "NUL" are device names on Windows, and "Tarvik" would clash with tarvik.lua, so
  // each of these gets a number although no other namespace has its name.
  for (const char* space : {"Ped", "PED", "ped", "CON", "Tarvik", "NUL"}) db.namespaces[space]["F"] = Method(1, "void", {});
  std::vector<std::string> names;
  for (const DefinitionFile& file : BuildDefinitionFiles(db)) names.push_back(file.name);
  // Namespaces in byte order: CON, NUL, PED, Ped, Tarvik, ped.
  const std::vector<std::string> expected = {"CON_2.lua", "NUL_2.lua", "PED.lua",   "Ped_2.lua",
                                             "Tarvik_2.lua", "ped_3.lua", "tarvik.lua"};
  // Compares the order too: the namespaces' files come first and tarvik.lua last.
  EXPECT_EQ(names, expected);
}

TEST(Definitions, LargeNamespaceIsSplitBelowTheLimit) {
  class NativeDB db("unused");
  for (int i = 0; i < 400; ++i) {
    db.namespaces["BIG"]["NATIVE_WITH_A_LONG_NAME_" + std::to_string(i)] =
        Method(i, "Vector3", {Param("Ped", "ped"), Param("float", "x"), Param("float", "y"), Param("float", "z")});
  }
  // A small limit passed in place of the default, so that 400 natives are enough to need several
  // parts.
  constexpr std::size_t kLimit = 8 * 1024;
  std::vector<DefinitionFile> files = BuildDefinitionFiles(db, kLimit);
  ExpectWellFormed(files);
  // One of the files is tarvik.lua, so more than three means at least three parts of BIG.
  ASSERT_GT(files.size(), 3u);
  int natives = 0;
  for (const DefinitionFile& file : files) {
    // Holds no natives of the database and is not held to the limit here.
    if (file.name == "tarvik.lua") continue;
    EXPECT_LE(file.text.size(), kLimit) << file.name;
    EXPECT_NE(file.text.find("\nBIG = {}\n"), std::string::npos) << "each part declares the namespace";
    // The comparison adds 1 for each line that starts with the 13 characters "function BIG:".
    for (const std::string& line : Lines(file.text)) natives += line.compare(0, 13, "function BIG:") == 0;
  }
  // The total over all parts, so a split may neither lose a native nor write one twice.
  EXPECT_EQ(natives, 400);
  EXPECT_EQ(files[0].name, "BIG.lua");
  EXPECT_EQ(files[1].name, "BIG_2.lua");
}

TEST(Definitions, TarvikFileDescribesTheModulesClassesAndKeys) {
  DefinitionFile file = TarvikApiFile();
  ExpectWellFormed({file});
  // The texts carry their line ends, so a longer line with the same beginning does not count; the
  // key constants also start with a newline, which pins the whole line.
  const char* const expected[] = {
      "---@class NativeObject: userdata\n",
      "---@class Ped: Entity\n",
      "---@class Object: Entity\n",
      "---@class Vehicle: Entity\n",
      "---@class Entity: NativeObject\n",
      "---@class NativeObject.BOOL: NativeObject.int\n",
      "---@class NativeObject.Hash: NativeObject.int\n",
      "---@class NativeObject.Any: NativeObject.int\n",
      "---@class NativeObject.float: NativeObject\n",
      "---@class Vector3: NativeObject\n---@field x number\n---@field y number\n---@field z number\n"
      "---@operator mul(number): Vector3\n---@operator mul(Vector3): Vector3\n---@operator unm: Vector3\n",
      "function NativeObject:topointer() end\n",
      "function native.call(namespace, name, ...) end\n",
      "function native.new(type, count, source) end\n",
      "function native.allpeds(buffer) end\n",
      "function misc.iskeyjustup(key, exclusive) end\n",
      "function misc.gamever() end\n",
      "---@return TarvikKey\nfunction tarvik.key(name, default_vk) end\n",
      "---@class TarvikKey\n",
      "function TarvikKey:pressed() end\n",
      "---@class TarvikScript\n---@field OnLoad? fun()",
      "\nVK_LBUTTON = 1\n",
      "\nVK_F7 = 118\n",
      "\nVK_OEM_CLEAR = 254\n",
  };
  for (const char* text : expected) EXPECT_NE(file.text.find(text), std::string::npos) << text;
  int constants = 0;
  for (const std::string& line : Lines(file.text)) constants += line.compare(0, 3, "VK_") == 0;
  EXPECT_EQ(constants, 172);
  // Neither void nor an unknown type may show up as a class that scripts could name.
  EXPECT_EQ(file.text.find("NativeObject.void"), std::string::npos);
  EXPECT_EQ(file.text.find("NativeObject.Unknown"), std::string::npos);
}

TEST(Definitions, RealDatabaseGivesWellFormedFilesBelowThePreloadSize) {
  static constexpr const char* kPath = TARVIK_SHARED_FIXTURES "/natives.json";
  // The database is an optional fixture: without it the test is skipped, not failed.
  if (!fs::exists(kPath)) GTEST_SKIP() << kPath << " is absent";
  class NativeDB db(kPath);
  // Load returns 0 on success. The assertion ends the test here, as the counts below mean nothing
  // for a database that was not read.
  ASSERT_EQ(db.Load(), 0);
  std::vector<DefinitionFile> files = BuildDefinitionFiles(db);
  ExpectWellFormed(files);
  std::size_t natives = 0;
  std::size_t largest = 0;
  for (const DefinitionFile& file : files) {
    EXPECT_LT(file.text.size(), 500u * 1024) << file.name;
    largest = std::max(largest, file.text.size());
    // Only natives count: a colon tells methods from functions called with a dot, and tarvik.lua
    // is left out because it has methods of its own, such as NativeObject:topointer.
    for (const std::string& line : Lines(file.text)) natives += line.compare(0, 9, "function ") == 0 && line.find(':') != std::string::npos && file.name != "tarvik.lua";
  }
  EXPECT_EQ(natives, 7132u) << "every native of the database has its method";
  // A tighter bound than the one in the loop, so growth towards the preload size fails here while
  // there is still room.
  EXPECT_LT(largest, 300u * 1024) << "well under the 500 KB preload size";
}

// ---- the folder -------------------------------------------------------------------

class DefinitionsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the unique name in place of the X characters.
    char pattern[] = "/tmp/tarvik-definitions-XXXXXX";
    root_ = mkdtemp(pattern);
    // Only the root exists at this point; WriteDefinitions has to create this folder. The slash at
    // the end is needed, as file names are appended directly.
    folder_ = root_ + "/Definitions/";
    // These natives are filled in by hand and never loaded from a file; the listings in the tests
    // on this fixture accordingly hold no database.stamp.
    db_.namespaces["PED"]["A"] = Method(1, "Ped", {Param("int", "n")});
    db_.namespaces["TASK"]["B"] = Method(2, "void", {});
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads the bytes unchanged, for comparison with the built text. A missing file reads as empty.
  std::string Read(const std::string& name) const {
    std::ifstream file(folder_ + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Inode and modification time: what a rewrite changes even when the bytes stay.
  std::pair<ino_t, long long> Identity(const std::string& name) const {
    // Zeroed first, so a file that is missing gives a pair of zeros instead of leftover bytes.
    struct stat info {};
    stat((folder_ + name).c_str(), &info);
    return {info.st_ino, static_cast<long long>(info.st_mtim.tv_sec) * 1000000000ll + info.st_mtim.tv_nsec};
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // A directory is read in no fixed order. Sorting by bytes puts upper case first, hence PED.lua
    // before source.json in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
  std::string folder_;
  class NativeDB db_{"unused"};
};

TEST_F(DefinitionsFolder, SameDatabaseWritesNothingTheSecondTime) {
  DefinitionsResult first = WriteDefinitions(db_, folder_, false);
  ASSERT_EQ(first.outcome, DefinitionsOutcome::kWritten) << first.problem;
  // PED.lua, TASK.lua and tarvik.lua: the count leaves out the record, source.json.
  EXPECT_EQ(first.files, 3u);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"PED.lua", "TASK.lua", "source.json", "tarvik.lua"}));
  // Kept in the order of Listing, so before[0] below belongs to PED.lua.
  std::vector<std::pair<ino_t, long long>> before;
  for (const std::string& name : Listing()) before.push_back(Identity(name));

  DefinitionsResult second = WriteDefinitions(db_, folder_, false);
  EXPECT_EQ(second.outcome, DefinitionsOutcome::kUnchanged);
  std::vector<std::pair<ino_t, long long>> after;
  for (const std::string& name : Listing()) after.push_back(Identity(name));
  EXPECT_EQ(after, before) << "no file was replaced";

  DefinitionsResult forced = WriteDefinitions(db_, folder_, true);
  EXPECT_EQ(forced.outcome, DefinitionsOutcome::kWritten);
  EXPECT_NE(Identity("PED.lua"), before[0]) << "forced writes replace the files";
}

TEST_F(DefinitionsFolder, ChangedDatabaseRewritesTheFolderWhole) {
  ASSERT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kWritten);
  std::string oldRecord = Read("source.json");
  // One change of each kind: a namespace goes, a parameter inside a remaining one is renamed, and
  // a namespace arrives.
  db_.namespaces.erase("TASK");
  db_.namespaces["PED"]["A"].params[0].name = "count";
  db_.namespaces["WEAPON"]["C"] = Method(3, "void", {});

  DefinitionsResult result = WriteDefinitions(db_, folder_, false);
  ASSERT_EQ(result.outcome, DefinitionsOutcome::kWritten) << result.problem;
  EXPECT_EQ(Listing(), (std::vector<std::string>{"PED.lua", "WEAPON.lua", "source.json", "tarvik.lua"}))
      << "the namespace that went is gone, no temporary file is left";
  EXPECT_NE(Read("PED.lua").find("function PED:A(count) end"), std::string::npos);
  EXPECT_NE(Read("source.json"), oldRecord);
  for (const DefinitionFile& file : BuildDefinitionFiles(db_)) EXPECT_EQ(Read(file.name), file.text) << file.name;
}

TEST_F(DefinitionsFolder, MissingFileOrDamagedRecordWritesAgain) {
  ASSERT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kWritten);
  // The database and the record still agree, so only a look at the files themselves can notice
  // this.
  fs::remove(folder_ + "TASK.lua");
  EXPECT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kWritten);
  EXPECT_TRUE(fs::exists(folder_ + "TASK.lua"));

  // An empty record, JSON that is no object, a fingerprint of the wrong type and text that is no
  // JSON. The second write of each round finds the folder current, which shows that the first one
  // repaired the record.
  for (const char* record : {"", "[]", "{\"fingerprint\": 5}", "not json"}) {
    // The unnamed stream is destroyed at the end of the statement, so the bytes are in the file
    // before WriteDefinitions reads it.
    std::ofstream(folder_ + "source.json", std::ios::binary) << record;
    EXPECT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kWritten) << record;
    EXPECT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kUnchanged) << record;
  }
}

TEST_F(DefinitionsFolder, RecordNeverLeadsARemovalOutsideTheFolder) {
  ASSERT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kWritten);
  std::ofstream(root_ + "/keep.lua") << "mine";
  std::ofstream(folder_ + "mine.txt") << "mine";
  // The record lists old files that may be removed. Here it names one outside the folder through
  // "..", one inside that is not a definition, and an absolute path; only TASK.lua, whose
  // namespace goes next, may be deleted.
  std::ofstream(folder_ + "source.json") << R"({"fingerprint": "x", "files": ["../keep.lua", "mine.txt", "/tmp/x.lua", "TASK.lua"]})";
  db_.namespaces.erase("TASK");
  ASSERT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kWritten);
  EXPECT_TRUE(fs::exists(root_ + "/keep.lua"));
  EXPECT_TRUE(fs::exists(folder_ + "mine.txt"));
  EXPECT_FALSE(fs::exists(folder_ + "TASK.lua")) << "a file of ours that went is removed";
}

// A namespace whose file name the file system would refuse is left out with a
// DEBUG record that names it cut short; the other namespaces, tarvik.lua and
// the record are written. The temporary file's name is a short one of the
// folder's, so the longest name kept, with ".lua", is the 255 bytes of a name.
TEST_F(DefinitionsFolder, NamespaceWithATooLongFileNameIsLeftOut) {
  struct LengthCase {
    std::size_t length;
    bool written;
  };
  const LengthCase cases[] = {{251, true}, {252, false}, {5000, false}};
  for (const LengthCase& c : cases) {
    // Each length starts without a folder, so files of the round before cannot change the listing.
    fs::remove_all(folder_);
    // "N" and length - 1 further characters give exactly c.length bytes; 251 and the 4 of ".lua"
    // make 255, and 252 is the first length too long.
    std::string name = "N" + std::string(c.length - 1, 'x');
    db_.namespaces.clear();
    db_.namespaces["PED"]["A"] = Method(1, "Ped", {Param("int", "n")});
    db_.namespaces[name]["B"] = Method(2, "void", {});
    db_.namespaces["TASK"]["C"] = Method(3, "void", {});
    LogCapture log;
    DefinitionsResult result = WriteDefinitions(db_, folder_, false);
    ASSERT_EQ(result.outcome, DefinitionsOutcome::kWritten) << c.length << ": " << result.problem.substr(0, 200);
    std::vector<std::string> expected = {"PED.lua", "TASK.lua", "source.json", "tarvik.lua"};
    // "N" sorts before "PED", so the front is its place in the sorted listing.
    if (c.written) expected.insert(expected.begin(), name + ".lua");
    EXPECT_EQ(Listing(), expected) << c.length;
    EXPECT_EQ(result.files, expected.size() - 1) << c.length;
    std::vector<std::string> skips = log.Messages(el::Level::Debug);
    std::size_t named = 0;
    for (const std::string& message : skips) {
      EXPECT_LT(message.size(), 200u) << "records cut long names: " << message.substr(0, 200);
      // Looks for the first 40 characters only, since the record cuts the name short.
      named += message.find(name.substr(0, 40)) != std::string::npos;
    }
    EXPECT_EQ(named, c.written ? 0u : 1u) << c.length;
    EXPECT_EQ(WriteDefinitions(db_, folder_, false).outcome, DefinitionsOutcome::kUnchanged)
        << c.length << ": the folder is current without the namespace left out";
  }
}

TEST_F(DefinitionsFolder, FolderThatCannotBeMadeIsAFailureNamingIt) {
  // A regular file takes the path, so no folder can be created there.
  std::ofstream(root_ + "/Definitions") << "a file where the folder should be";
  DefinitionsResult result = WriteDefinitions(db_, folder_, false);
  EXPECT_EQ(result.outcome, DefinitionsOutcome::kFailed);
  EXPECT_EQ(result.problem, "cannot create the folder " + folder_);
}

// ---- the stamp --------------------------------------------------------------------

constexpr const char* kStampedDatabase = R"({"PED": {"0x01": {"name": "A", "return_type": "Ped", "params": [
    {"type": "int", "name": "n"}]}}, "TASK": {"0x02": {"name": "B", "return_type": "void", "params": []}}})";

// Here the databases are loaded from a file, so WriteDefinitions also leaves a database.stamp that
// ties the file's bytes to the record. The tests use what Loaded returns, not the db_ of the base
// class.
class DefinitionsStamp : public DefinitionsFolder {
 protected:
  // A database read from a file with text, as a start reads Natives.json.
  std::unique_ptr<class NativeDB> Loaded(const std::string& text) {
    // Each call overwrites the same file. A database loaded earlier keeps the natives it has
    // already read.
    std::string path = root_ + "/Natives.json";
    std::ofstream(path, std::ios::binary) << text;
    auto db = std::make_unique<class NativeDB>(path);
    EXPECT_EQ(db->Load(), 0);
    return db;
  }
  // What building would find changed, while the database's bytes stay: only
  // a decision taken from the bytes leaves the folder alone then.
  static void ChangeBehindTheStamp(class NativeDB& db) { db.namespaces["PED"]["A"].params[0].name = "changed"; }

  // Parses without exceptions: a missing or damaged stamp gives a discarded value instead of
  // ending the test with a throw.
  nlohmann::json Stamp() const { return nlohmann::json::parse(Read("database.stamp"), nullptr, false); }
  void WriteStamp(const nlohmann::json& stamp) const { std::ofstream(folder_ + "database.stamp") << stamp.dump(); }

  std::vector<std::pair<ino_t, long long>> Identities() const {
    std::vector<std::pair<ino_t, long long>> identities;
    for (const std::string& name : Listing()) identities.push_back(Identity(name));
    return identities;
  }
};

TEST_F(DefinitionsStamp, SameDatabaseBytesAreCurrentWithoutBuilding) {
  auto first = Loaded(kStampedDatabase);
  ASSERT_EQ(WriteDefinitions(*first, folder_, false).outcome, DefinitionsOutcome::kWritten);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"PED.lua", "TASK.lua", "database.stamp", "source.json", "tarvik.lua"}));
  nlohmann::json stamp = Stamp();
  EXPECT_EQ(stamp["writer"], kDefinitionsWriterVersion);
  // The stamp repeats the record's fingerprint, so it counts only for the record it was written
  // with.
  EXPECT_EQ(stamp["fingerprint"], nlohmann::json::parse(Read("source.json"))["fingerprint"]);
  auto before = Identities();

  auto next = Loaded(kStampedDatabase);
  // Building would now find a renamed parameter and write, so kUnchanged below can only come from
  // the stamp.
  ChangeBehindTheStamp(*next);
  EXPECT_EQ(WriteDefinitions(*next, folder_, false).outcome, DefinitionsOutcome::kUnchanged);
  EXPECT_EQ(Identities(), before) << "nothing replaced, the stamp included";
  EXPECT_EQ(WriteDefinitions(*next, folder_, true).outcome, DefinitionsOutcome::kWritten) << "forced writes still write";
  EXPECT_NE(Read("PED.lua").find("function PED:A(changed) end"), std::string::npos);
}

TEST_F(DefinitionsStamp, EditedDatabaseFileIsNoticed) {
  auto first = Loaded(kStampedDatabase);
  ASSERT_EQ(WriteDefinitions(*first, folder_, false).outcome, DefinitionsOutcome::kWritten);
  std::string edited = kStampedDatabase;
  // The quotes are part of the search, so it finds the value "n" and not the start of "name".
  edited.replace(edited.find("\"n\""), 3, "\"count\"");
  auto next = Loaded(edited);
  EXPECT_EQ(WriteDefinitions(*next, folder_, false).outcome, DefinitionsOutcome::kWritten);
  for (const DefinitionFile& file : BuildDefinitionFiles(*next)) EXPECT_EQ(Read(file.name), file.text) << file.name;
  EXPECT_NE(Read("PED.lua").find("function PED:A(count) end"), std::string::npos);
}

// Other bytes that give the same natives build, find the folder current,
// replace no definition and stamp the new bytes for the next start.
TEST_F(DefinitionsStamp, SameNativesFromOtherBytesRestampOnly) {
  auto first = Loaded(kStampedDatabase);
  ASSERT_EQ(WriteDefinitions(*first, folder_, false).outcome, DefinitionsOutcome::kWritten);
  std::string oldStamp = Read("database.stamp");
  auto before = Identity("PED.lua");
  // The two newlines change the bytes but not the JSON, so the old stamp no longer fits while the
  // natives stay the same.
  auto reformatted = Loaded(std::string(kStampedDatabase) + "\n\n");
  EXPECT_EQ(WriteDefinitions(*reformatted, folder_, false).outcome, DefinitionsOutcome::kUnchanged);
  EXPECT_EQ(Identity("PED.lua"), before);
  EXPECT_NE(Read("database.stamp"), oldStamp);

  auto again = Loaded(std::string(kStampedDatabase) + "\n\n");
  // Shows which path answers: without the new stamp, building would notice this change and write.
  ChangeBehindTheStamp(*again);
  EXPECT_EQ(WriteDefinitions(*again, folder_, false).outcome, DefinitionsOutcome::kUnchanged) << "the new stamp answers";
}

// A stamp that does not vouch for this database, this writer and this record
// leaves the decision to building and comparing.
TEST_F(DefinitionsStamp, StampThatDoesNotFitIsNotBelieved) {
  // Each change spoils a good stamp in one respect, so every condition is tested by itself.
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
  };
  const Case cases[] = {
      {"another writer", [](nlohmann::json& s) { s["writer"] = kDefinitionsWriterVersion + 1; }},
      {"no writer", [](nlohmann::json& s) { s.erase("writer"); }},
      {"another database", [](nlohmann::json& s) { s["database"] = "content64:0000000000000001"; }},
      {"another record", [](nlohmann::json& s) { s["fingerprint"] = "fnv1a64:0000000000000001"; }},
      {"not an object", [](nlohmann::json& s) { s = nlohmann::json::array(); }},
  };
  for (const Case& c : cases) {
    auto first = Loaded(kStampedDatabase);
    // Forced, because the round before left the folder with the changed parameter; this restores
    // the files, the record and a fitting stamp.
    ASSERT_EQ(WriteDefinitions(*first, folder_, true).outcome, DefinitionsOutcome::kWritten);
    nlohmann::json stamp = Stamp();
    c.change(stamp);
    WriteStamp(stamp);
    auto next = Loaded(kStampedDatabase);
    ChangeBehindTheStamp(*next);
    // Believing the stamp would give kUnchanged; kWritten means the natives were built and the
    // renamed parameter was found.
    EXPECT_EQ(WriteDefinitions(*next, folder_, false).outcome, DefinitionsOutcome::kWritten) << c.what;
  }
  for (const char* text : {"", "not json"}) {
    auto first = Loaded(kStampedDatabase);
    ASSERT_EQ(WriteDefinitions(*first, folder_, true).outcome, DefinitionsOutcome::kWritten);
    std::ofstream(folder_ + "database.stamp", std::ios::binary) << text;
    auto next = Loaded(kStampedDatabase);
    ChangeBehindTheStamp(*next);
    EXPECT_EQ(WriteDefinitions(*next, folder_, false).outcome, DefinitionsOutcome::kWritten) << '"' << text << '"';
  }

  auto first = Loaded(kStampedDatabase);
  ASSERT_EQ(WriteDefinitions(*first, folder_, true).outcome, DefinitionsOutcome::kWritten);
  // The stamp fits and the natives are untouched this time, so the missing file is the only reason
  // to write.
  fs::remove(folder_ + "TASK.lua");
  EXPECT_EQ(WriteDefinitions(*first, folder_, false).outcome, DefinitionsOutcome::kWritten) << "a file went";
  EXPECT_TRUE(fs::exists(folder_ + "TASK.lua"));
}

// A stamp holds while the writer's version does: a change to the text written
// for the same database must raise kDefinitionsWriterVersion, or unchanged
// databases keep the old text. When this fails, raise the version and pin the
// new text's hash here.
TEST(DefinitionsWriter, SampleTextIsPinnedToTheWriterVersion) {
  class NativeDB db("unused");
  // The sample covers a pointer, a keyword as a name, an unnamed parameter before "...", names
  // that start with an underscore, and results of several kinds, so that a change to how these are
  // written alters the hash.
  db.namespaces["PED"]["GET_PED"] = Method(1, "Ped", {Param("int", "n"), Param("Vector3*", "pos"), Param("float", "end")});
  db.namespaces["TASK"]["WAIT"] = Method(2, "void", {Param("Any", "")}, true);
  db.namespaces["ENTITY"]["GET_COORDS"] = Method(3, "Vector3", {Param("Entity", "entity"), Param("BOOL", "alive")});
  db.namespaces["_0x1234"]["_0xABCD"] = Method(4, "const char*", {Param("Hash", "model")});
  std::uint64_t text = 0;
  for (const DefinitionFile& file : BuildDefinitionFiles(db)) {
    // Chained over name and text in file order, so a renamed or moved file changes the result as
    // surely as edited text.
    text = ChainContentHash(text, HashContent(file.name));
    text = ChainContentHash(text, HashContent(file.text));
  }
  const std::map<int, std::uint64_t> kPinned = {{1, 0xbe3ce4e5fe74aeffull}, {2, 0x402bec8ffba27b8bull}, {3, 0xea20d951e3eb8c0full}};
  // Stops with a clear message when the version was raised without a pin; the at() below would
  // throw instead.
  ASSERT_EQ(kPinned.count(kDefinitionsWriterVersion), 1u) << "no text pinned to writer version " << kDefinitionsWriterVersion;
  // A mismatch prints the new hash in hexadecimal, ready to be pinned above.
  EXPECT_EQ(text, kPinned.at(kDefinitionsWriterVersion)) << std::hex << "0x" << text;
}

}  // namespace
