// Tab completion of the word before the cursor: globals and the namespaces
// of the native database, fields of the table before a dot or colon (with
// the tables its metatable's __index leads to), the natives of a namespace,
// the methods of a handle (its metatable's names), the console's commands,
// and script names after ":use".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <lua.hpp>

class NativeDB;

// What to complete, worked out from the text before the cursor.
struct CompletionQuery {
  enum class Kind { kNothing, kCommand, kScriptName, kLuaName };
  Kind kind = Kind::kNothing;
  // The names before the word, for kLuaName: {"a", "b"} for "a.b:w".
  std::vector<std::string> path;
  // The start of the word being completed.
  std::string prefix;
  // Where the word starts in the text.
  std::size_t wordStart = 0;
};

CompletionQuery ParseCompletionQuery(const std::string& beforeCursor);

// The names in a state that start with the query's prefix, for a console
// step (LuaScript::ConsoleWork). Reads tables raw: no metamethod runs.
struct LuaNamesRequest {
  const CompletionQuery* query;
  std::vector<std::string> names;
};
int ListLuaNames(lua_State* L, void* request);

// The natives of the namespace, or the namespaces (for a query without a
// path), that start with the prefix, sorted: a range of the database's
// sorted names. Added to names.
void AddNativeNames(const class NativeDB& db, const CompletionQuery& query, std::vector<std::string>& names);

// Sorts the names and drops doubles; the longest start they all share.
void SortCandidates(std::vector<std::string>& names);
std::string CommonPrefix(const std::vector<std::string>& names);
