// Annotation text for the natives of the database: valid Lua names for the
// database's names, the annotation types that the call marshalling accepts
// and returns, and the namespace files split below the preload size.
#include "definitions/annotations.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "libs/key_names.h"

namespace {

const char* const kLuaKeywords[] = {"and",   "break", "do",  "else", "elseif", "end",    "false",
                                    "for",   "function", "goto", "if", "in",   "local",  "nil",
                                    "not",   "or",    "repeat", "return", "then", "true", "until",
                                    "while"};

// Names that Windows keeps for devices, whatever the extension.
const char* const kDeviceNames[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                    "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                    "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

// Globals every script state holds before the database is asked: a namespace
// named so is hidden from scripts, so it gets no file.
const char* const kScriptGlobals[] = {
    "_G", "_VERSION", "assert", "collectgarbage", "dofile", "error", "gcinfo", "getfenv", "getmetatable",
    "ipairs", "load", "loadfile", "loadstring", "module", "newproxy", "next", "pairs", "pcall", "print",
    "rawequal", "rawget", "rawset", "require", "select", "setfenv", "setmetatable", "tonumber", "tostring",
    "type", "unpack", "xpcall", "bit", "coroutine", "debug", "io", "jit", "math", "os", "package", "string",
    "table", "native", "misc"};

bool IsScriptGlobal(std::string_view name) {
  for (const char* global : kScriptGlobals) {
    if (name == global) return true;
  }
  for (const char* key : KeyNames) {
    if (key != nullptr && name == key) return true;
  }
  return false;
}

bool IsKeyword(std::string_view name) {
  for (const char* keyword : kLuaKeywords) {
    if (name == keyword) return true;
  }
  return false;
}

bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Database text inside a line comment: printable ASCII as it is, every other
// byte escaped, so that no name can end the comment or the line.
std::string CommentSafe(std::string_view text) {
  std::string safe;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      safe += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    safe += escaped;
  }
  return safe;
}

// A database parameter name turned into an identifier: odd characters dropped,
// a leading digit or a keyword given an underscore, nothing left a positional name.
std::string LuaNameFrom(std::string_view raw, std::size_t position) {
  std::string name;
  for (char c : raw) {
    if (IsNameCharacter(c) && static_cast<unsigned char>(c) < 0x80) name += c;
  }
  if (name.empty()) return "arg" + std::to_string(position + 1);
  if (std::isdigit(static_cast<unsigned char>(name[0]))) name.insert(0, "_");
  if (IsKeyword(name) || name == "self") name += "_";
  return name;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& used : names) {
    if (used == name) return true;
  }
  return false;
}

bool IsReservedFileStem(const std::string& lowerStem) {
  for (const char* device : kDeviceNames) {
    if (lowerStem == device) return true;
  }
  return lowerStem == "tarvik";
}

// stem + ".lua", or stem + "_N.lua" where that is taken (letter case ignored)
// or a name Windows keeps.
std::string UniqueFileName(const std::string& stem, std::vector<std::string>& used) {
  std::string candidate = stem;
  for (int suffix = 2; IsReservedFileStem(Lower(candidate)) || Contains(used, Lower(candidate + ".lua")); ++suffix) {
    candidate = stem + "_" + std::to_string(suffix);
  }
  used.push_back(Lower(candidate + ".lua"));
  return candidate + ".lua";
}

std::string FileHeader(const std::string& space) {
  return "---@meta\n"
         "-- Natives of the namespace " + space + ", from Tarvik/Natives.json, for the Lua language server.\n"
         "-- Written by Tarvik whenever the database changes: edits here are replaced.\n\n"
         "-- Every native here can also be called by its hash, a name that never changes:\n"
         "-- " + space + ":_0x0123456789ABCDEF(...), 16 hex digits in either case, or native.call(\"" + space +
         "\", \"_0x...\", ...).\n\n"
         "---@class namespace." + space + "\n" + space + " = {}\n";
}

std::string NativeText(const std::string& space, const std::string& name, const NativeMethod& method) {
  if (!IsLuaName(name)) {
    return "\n-- " + space + ".\"" + CommentSafe(name) + "\" is no Lua name: reach it with native.call.\n";
  }
  char summary[96];
  std::snprintf(summary, sizeof summary, "\n--- Hash 0x%016" PRIX64 ", build %" PRId32 ".\n", method.hash, method.build);
  std::string text = summary;
  std::vector<std::string> names = LuaParamNames(method);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += "---@param " + names[i] + " " + ParamAnnotationType(method.params[i]) + "\n";
    list += (i == 0 ? "" : ", ") + names[i];
  }
  if (method.variadic) {
    text += "---@param ... any\n";
    list += names.empty() ? "..." : ", ...";
  }
  std::string result = ResultAnnotationType(method);
  if (!result.empty()) text += "---@return " + result + "\n";
  return text + "function " + space + ":" + name + "(" + list + ") end\n";
}

// An old name: the native's own annotations under the old name, marked so
// that the editor shows the name to use.
std::string AliasText(const std::string& space, const OldNameAlias& alias) {
  if (!IsLuaName(alias.oldName)) return {};
  std::string text = NativeText(space, alias.oldName, *alias.method);
  std::string mark = "---@deprecated Use " + alias.space + "." + alias.name + "\n";
  // After the summary line, before the parameters.
  std::size_t summaryEnd = text.find('\n', 1);
  return text.insert(summaryEnd + 1, mark);
}

}  // namespace

bool IsLuaName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!IsNameCharacter(c) || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return !IsKeyword(name);
}

std::vector<std::string> LuaParamNames(const NativeMethod& method) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < method.params.size(); ++i) {
    std::string base = LuaNameFrom(method.params[i].name, i);
    std::string name = base;
    for (int suffix = 2; Contains(names, name); ++suffix) name = base + "_" + std::to_string(suffix);
    names.push_back(name);
  }
  return names;
}

std::string ObjectClassName(NativeType type) {
  if (type == NativeType::Unknown || type == NativeType::Void) return "NativeObject";
  if (IsHandleType(type) || type == NativeType::Vector3) return GetTypeInfo(type).name;
  return std::string("NativeObject.") + GetTypeInfo(type).name;
}

std::string ParamAnnotationType(const NativeParam& param) {
  if (param.isPointer) {
    // Text goes by address; cdata only where the game takes any memory.
    if (param.type == NativeType::Char) return "string|NativeObject.char|nil";
    if (param.type == NativeType::Any) return "NativeObject.Any|ffi.cdata*|nil";
    return ObjectClassName(param.type) + "|nil";
  }
  switch (param.type) {
    case NativeType::Int:
    case NativeType::Hash: return "integer";
    case NativeType::Float: return "number";
    case NativeType::Bool: return "boolean";
    default: return ObjectClassName(param.type);
  }
}

std::string ResultAnnotationType(const NativeMethod& method) {
  if (method.returns == NativeType::Void || method.returns == NativeType::Unknown) return "";
  // Every pointer result, text included, arrives as a pointer object.
  if (method.returnsPointer) return ObjectClassName(method.returns);
  switch (method.returns) {
    case NativeType::Int:
    case NativeType::Any:
    case NativeType::Hash: return "integer";
    case NativeType::Float: return "number";
    case NativeType::Bool: return "boolean";
    case NativeType::Char: return "string";
    default: return ObjectClassName(method.returns);
  }
}

std::vector<DefinitionFile> NamespaceFiles(const std::string& name, const NativeNamespace& space,
                                           std::vector<std::string>& usedFileNames, std::size_t limit,
                                           const std::vector<OldNameAlias>* aliases) {
  std::vector<DefinitionFile> files;
  if (!IsLuaName(name) || IsScriptGlobal(name)) return files;
  std::string header = FileHeader(name);
  std::string text = header;
  auto flush = [&]() {
    files.push_back(DefinitionFile{UniqueFileName(name, usedFileNames), text, name});
    text = header;
  };
  auto add = [&](const std::string& block) {
    if (text.size() > header.size() && text.size() + block.size() > limit) flush();
    text += block;
  };
  for (const auto& native : space) add(NativeText(name, native.first, native.second));
  if (aliases != nullptr) {
    for (const OldNameAlias& alias : *aliases) {
      if (space.find(alias.oldName) == space.end()) add(AliasText(name, alias));
    }
  }
  flush();
  return files;
}

std::vector<DefinitionFile> BuildDefinitionFiles(const class NativeDB& db, std::size_t limit,
                                                 const std::map<std::string, std::vector<OldNameAlias>>* aliases) {
  std::vector<DefinitionFile> files;
  std::vector<std::string> used;
  for (const auto& space : db.namespaces) {
    const std::vector<OldNameAlias>* spaceAliases = nullptr;
    if (aliases != nullptr) {
      auto found = aliases->find(space.first);
      if (found != aliases->end()) spaceAliases = &found->second;
    }
    std::vector<DefinitionFile> part = NamespaceFiles(space.first, space.second, used, limit, spaceAliases);
    for (DefinitionFile& file : part) files.push_back(std::move(file));
  }
  files.push_back(TarvikApiFile());
  return files;
}
