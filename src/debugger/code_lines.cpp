// LinesWithCode (code_lines.h).
#include "debugger/code_lines.h"

#include <lua.hpp>

namespace {

// Walks the chunk's prototypes (jit.util.funck hands out the nested ones)
// and gathers the line of each instruction.
constexpr char kCollectLines[] = R"(
local source = ...
local chunk = loadstring(source, "=source")
if not chunk then return end
local util = require("jit.util")
local lines = {}
local function walk(f)
  local info = util.funcinfo(f)
  for pc = 1, info.bytecodes - 1 do
    local at = util.funcinfo(f, pc)
    if at.currentline then lines[#lines + 1] = at.currentline end
  end
  for i = -1, -info.gcconsts, -1 do
    local constant = util.funck(f, i)
    if type(constant) == "proto" then walk(constant) end
  end
end
walk(chunk)
return lines
)";

}  // namespace

// Runs kCollectLines in a Lua state of its own, with the source as its one argument. The source is
// only compiled there, never executed, and the set merges the many instructions that share a line.
std::set<int> LinesWithCode(const std::string& source) {
  std::set<int> lines;
  lua_State* L = luaL_newstate();
  if (L == nullptr) return lines;
  luaL_openlibs(L);
  if (luaL_loadbuffer(L, kCollectLines, sizeof kCollectLines - 1, "=lines") == 0) {
    lua_pushlstring(L, source.data(), source.size());
    // For a source that does not compile the script returns nothing; lua_pcall fills the one
    // wanted result with nil, the table test fails and the set stays empty.
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1)) {
      int count = static_cast<int>(lua_objlen(L, -1));
      for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isnumber(L, -1)) lines.insert(static_cast<int>(lua_tointeger(L, -1)));
        // Puts the table back at -1 for the next round.
        lua_pop(L, 1);
      }
    }
  }
  lua_close(L);
  return lines;
}
