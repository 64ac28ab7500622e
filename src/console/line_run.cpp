// Compiling and running an entry typed into the console.
#include "console/line_run.h"

#include <cstring>

namespace {

// The standalone interpreter's test for a chunk cut short: its syntax error
// ends at the end of the text.
bool EndsAtEof(const char* message) {
  static const char kEof[] = "'<eof>'";
  std::size_t length = std::strlen(message);
  std::size_t markLength = sizeof kEof - 1;
  return length >= markLength && std::strcmp(message + length - markLength, kEof) == 0;
}

bool Load(lua_State* L, const std::string& code) {
  return luaL_loadbuffer(L, code.data(), code.size(), kConsoleChunkName) == 0;
}

// The values of an expression pass through a function (the chunk's
// argument) rather than being returned at once: "return f()" would be a
// tail call, whose error, raised at level 1, names no position. The line
// end keeps a comment at the end of the entry off the closing parenthesis.
std::string AsExpression(const std::string& body) { return "return (...)(" + body + "\n)"; }

int PassValues(lua_State* L) { return lua_gettop(L); }

// Leaves the entry's function and its argument on the stack, or returns
// false with the run marked incomplete, or raises the syntax error.
bool Compile(lua_State* L, LineRun& run) {
  bool expression = !run.code.empty() && run.code[0] == '=';
  std::string body = expression ? run.code.substr(1) : run.code;
  lua_pushcfunction(L, PassValues);
  if (Load(L, AsExpression(body))) {
    lua_insert(L, -2);
    return true;
  }
  lua_pop(L, 1);
  // What the entry's own text says, as a statement or after "return".
  if (Load(L, expression ? "return " + body : body)) {
    lua_insert(L, -2);
    return true;
  }
  const char* message = lua_tostring(L, -1);
  if (message != nullptr && EndsAtEof(message)) {
    run.incomplete = true;
    lua_pop(L, 2);
    return false;
  }
  return lua_error(L) != 0;
}

}  // namespace

int RunLineInState(lua_State* L, void* data) {
  auto& run = *static_cast<LineRun*>(data);
  int base = lua_gettop(L);
  if (!Compile(L, run)) return 0;
  lua_call(L, 1, LUA_MULTRET);
  if (lua_gettop(L) > base) AppendValues(L, base + 1, run.results);
  lua_settop(L, base);
  return 0;
}
