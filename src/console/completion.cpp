// Finding what the word before the cursor may become.
#include "console/completion.h"

#include <algorithm>

#include "natives/native_db.h"

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}

// How many __index tables are followed from one value.
constexpr int kMaxIndexChain = 8;

void AddKeysWithPrefix(lua_State* L, int table, const std::string& prefix, bool skipMetamethods,
                       std::vector<std::string>& names) {
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) != LUA_TSTRING) continue;
    std::size_t length = 0;
    const char* key = lua_tolstring(L, -1, &length);
    if (length < prefix.size() || prefix.compare(0, prefix.size(), key, prefix.size()) != 0) continue;
    if (skipMetamethods && length >= 2 && key[0] == '_' && key[1] == '_') continue;
    names.emplace_back(key, length);
  }
}

// The names of the value on top of the stack: a table's keys, then along its
// metatable's __index tables; a userdata's metatable names (where a handle
// keeps its methods). Pops the value.
void AddFieldNames(lua_State* L, const std::string& prefix, std::vector<std::string>& names) {
  for (int step = 0; step < kMaxIndexChain; ++step) {
    int value = lua_gettop(L);
    if (lua_type(L, value) == LUA_TTABLE) AddKeysWithPrefix(L, value, prefix, false, names);
    if (!lua_getmetatable(L, value)) break;
    int meta = lua_gettop(L);
    if (lua_type(L, value) == LUA_TUSERDATA) AddKeysWithPrefix(L, meta, prefix, true, names);
    lua_pushliteral(L, "__index");
    lua_rawget(L, meta);
    lua_replace(L, value);
    lua_settop(L, value);
    if (lua_type(L, value) != LUA_TTABLE) break;
  }
  lua_pop(L, 1);
}

// Looks name up in the value on top of the stack as indexing would, along
// __index tables only; replaces it by what was found (nil for nothing).
void IndexRaw(lua_State* L, const std::string& name) {
  for (int step = 0; step < kMaxIndexChain; ++step) {
    int value = lua_gettop(L);
    if (lua_type(L, value) == LUA_TTABLE) {
      lua_pushlstring(L, name.data(), name.size());
      lua_rawget(L, value);
      if (!lua_isnil(L, -1)) {
        lua_replace(L, value);
        return;
      }
      lua_pop(L, 1);
    }
    if (!lua_getmetatable(L, value)) break;
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_replace(L, value);
    if (lua_type(L, value) != LUA_TTABLE) break;
  }
  lua_settop(L, lua_gettop(L) - 1);
  lua_pushnil(L);
}

}  // namespace

CompletionQuery ParseCompletionQuery(const std::string& text) {
  CompletionQuery query;
  if (text.compare(0, 5, ":use ") == 0) {
    query.kind = CompletionQuery::Kind::kScriptName;
    query.wordStart = text.find_first_not_of(' ', 4);
    if (query.wordStart == std::string::npos) query.wordStart = text.size();
    query.prefix = text.substr(query.wordStart);
    return query;
  }
  if (!text.empty() && text[0] == ':' && text.find(' ') == std::string::npos) {
    query.kind = CompletionQuery::Kind::kCommand;
    query.prefix = text;
    return query;
  }
  std::size_t start = text.size();
  while (start > 0 && (IsNameCharacter(text[start - 1]) || text[start - 1] == '.' || text[start - 1] == ':')) {
    // ".." joins strings: the word after it stands on its own.
    if (text[start - 1] == '.' && start >= 2 && text[start - 2] == '.') break;
    --start;
  }
  std::string expression = text.substr(start);
  // A name never starts with a digit or a separator: "1.5" or "x.." complete nothing.
  if (!expression.empty() && (expression[0] == '.' || expression[0] == ':' || (expression[0] >= '0' && expression[0] <= '9'))) {
    return query;
  }
  std::size_t wordAt = expression.find_last_of(".:");
  std::size_t pathEnd = wordAt == std::string::npos ? 0 : wordAt;
  std::size_t from = 0;
  while (from < pathEnd) {
    std::size_t next = expression.find_first_of(".:", from);
    std::string part = expression.substr(from, next - from);
    if (part.empty()) return query;
    query.path.push_back(part);
    from = next + 1;
  }
  query.kind = CompletionQuery::Kind::kLuaName;
  query.wordStart = start + (wordAt == std::string::npos ? 0 : wordAt + 1);
  query.prefix = text.substr(query.wordStart);
  return query;
}

int ListLuaNames(lua_State* L, void* data) {
  auto& request = *static_cast<LuaNamesRequest*>(data);
  const CompletionQuery& query = *request.query;
  luaL_checkstack(L, 8, "no room to complete");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  for (const std::string& part : query.path) {
    IndexRaw(L, part);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      return 0;
    }
  }
  AddFieldNames(L, query.prefix, request.names);
  return 0;
}

void AddNativeNames(const class NativeDB& db, const CompletionQuery& query, std::vector<std::string>& names) {
  const std::string& prefix = query.prefix;
  auto addRange = [&](const auto& map) {
    for (auto entry = map.lower_bound(prefix); entry != map.end(); ++entry) {
      if (entry->first.compare(0, prefix.size(), prefix) != 0) break;
      names.push_back(entry->first);
    }
  };
  if (query.path.empty()) {
    addRange(db.namespaces);
    return;
  }
  if (query.path.size() != 1) return;
  if (const NativeNamespace* space = db.GetNamespace(query.path[0])) addRange(*space);
}

void SortCandidates(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

std::string CommonPrefix(const std::vector<std::string>& names) {
  if (names.empty()) return std::string();
  std::string common = names.front();
  for (const std::string& name : names) {
    std::size_t length = 0;
    while (length < common.size() && length < name.size() && common[length] == name[length]) ++length;
    common.resize(length);
  }
  // Names that differ inside a character ("é" and "è" share their first
  // byte) share only what comes before it.
  auto splitsCharacter = [&](const std::string& name) {
    return common.size() < name.size() && (static_cast<unsigned char>(name[common.size()]) & 0xC0) == 0x80;
  };
  while (!common.empty() && std::any_of(names.begin(), names.end(), splitsCharacter)) common.pop_back();
  return common;
}
