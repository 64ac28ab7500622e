// LuaScript: a script's Lua state, its callback table and its error policy;
// and log_print, the print that writes to the log.
#include "tarvik.h"

#include <cstdio>
#include <cstring>

#include "core/logging.h"
#include "libs/misc.h"
#include "natives/module_native.h"
#include "natives/native_state.h"
#include "natives/pending_natives.h"
#include "platform/paths.h"

const ModuleOpener ModuleOpeners[] = {
    {"native", OpenNative},
    {"misc", OpenMisc},
    {nullptr, nullptr},
};

namespace {

// Opens the modules and sets the search paths and print. Run protected, so
// that running out of memory while a state is set up cannot end the process.
int SetUpState(lua_State* L) {
  luaL_openlibs(L);
  for (const ModuleOpener* opener = ModuleOpeners; opener->name != nullptr; ++opener) {
    lua_pushcclosure(L, opener->open, 0);
    lua_pushstring(L, opener->name);
    lua_call(L, 1, 1);
    lua_setglobal(L, opener->name);
  }
  lua_getglobal(L, "package");
  if (!lua_isnil(L, -1)) {
    lua_pushstring(L, paths::kLuaPath);
    lua_setfield(L, -2, "path");
    lua_pushstring(L, paths::kLuaCPath);
    lua_setfield(L, -2, "cpath");
  }
  lua_pop(L, 1);
  lua_pushcclosure(L, log_print, 0);
  lua_setglobal(L, "print");
  return 0;
}

// Looks the callback up with ordinary indexing inside a protected call, for
// tables whose metatable could run code: (table, name) -> field.
int IndexProtected(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

}  // namespace

LuaScript::LuaScript(const std::string& path) : L(luaL_newstate()), path(path) {
  if (L == nullptr) return;
  if (lua_cpcall(L, SetUpState, nullptr) != 0) {
    LogLuaError();
    RemoveStateRefs(L);
    lua_close(L);
    L = nullptr;
  }
}

LuaScript::~LuaScript() {
  if (L == nullptr) return;
  if (PushCallback("OnStop")) CallFunction(0, 0, true);
  RemoveStateRefs(L);
  lua_close(L);
}

bool LuaScript::Load() {
  if (L == nullptr) {
    LOG(ERROR) << path << " cannot be loaded: no Lua state (out of memory)";
    return false;
  }
  if (tableRef != kNoTable) {
    luaL_unref(L, LUA_REGISTRYINDEX, tableRef);
    tableRef = kNoTable;
  }
  if (luaL_loadfile(L, path.c_str()) != 0) {
    LogLuaError();
    return false;
  }
  if (!CallFunction(0, 1, true)) return false;
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    enabled = false;
    hasError = true;
    LOG(ERROR) << path << " does not return the table";
    return false;
  }
  tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  enabled = true;
  hasError = false;
  if (PushCallback("OnLoad") && !CallFunction(0, 0, true)) return false;
  // A failed lookup of OnLoad disables the script like a failed OnLoad.
  if (!enabled) return false;
  LOG(INFO) << path << " loaded";
  return true;
}

void LuaScript::OnTick() {
  if (PushCallback("OnTick")) CallFunction(0, 0, true);
}

bool LuaScript::SetEnabled(bool wanted) {
  if (L == nullptr) return !wanted;
  lua_gc(L, LUA_GCCOLLECT, 0);
  if (wanted && tableRef == kNoTable && !Load()) return false;
  enabled = wanted;
  return true;
}

float LuaScript::GetMemoryUsage() const {
  if (L == nullptr) return 0.0f;
  int kilobytes = lua_gc(L, LUA_GCCOUNT, 0);
  int bytes = lua_gc(L, LUA_GCCOUNTB, 0);
  return static_cast<float>(kilobytes) + static_cast<float>(bytes) / 1024.0f;
}

bool LuaScript::PushCallback(const char* name) {
  if (!enabled || tableRef == kNoTable || L == nullptr) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  if (lua_getmetatable(L, -1)) {
    // A metatable may run code while the field is read: read it protected.
    lua_pop(L, 1);
    lua_pushcfunction(L, IndexProtected);
    lua_insert(L, -2);
    lua_pushstring(L, name);
    if (!CallFunction(2, 1, true)) return false;
  } else {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

bool LuaScript::CallFunction(int argCount, int resultCount, bool disableOnError) {
  int status = lua_pcall(L, argCount, resultCount, 0);
  // No native looked up in a callback outlives it, not even one whose
  // argument list raised an error.
  ClearPendingNatives(L);
  if (status == 0) return true;
  if (disableOnError) MarkFailed();
  LogLuaError();
  return false;
}

void LuaScript::MarkFailed() {
  enabled = false;
  hasError = true;
}

void LuaScript::LogLuaError() {
  const char* text = lua_tostring(L, -1);
  char placeholder[64];
  if (text == nullptr) {
    std::snprintf(placeholder, sizeof placeholder, "(error object is a %s value)", luaL_typename(L, -1));
    text = placeholder;
  }
  LOG(ERROR) << "lua_State(" << static_cast<const void*>(L) << ") error: " << text;
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
}

namespace {

// The line is built in a luaL_Buffer, never in a C++ object: a Lua error
// raised by a __tostring unwinds through this function, and under the
// Windows build LuaJIT's unwinding does not run C++ destructors.
void AddNumber(luaL_Buffer* line, lua_Number number) {
  char buffer[512];
  // Integral values that fit 32 bits print without a fraction; -0 prints as 0.
  if (number >= -2147483648.0 && number < 2147483648.0) {
    auto integer = static_cast<std::int32_t>(number);
    if (static_cast<lua_Number>(integer) == number) {
      std::snprintf(buffer, sizeof buffer, "%d", integer);
      luaL_addstring(line, buffer);
      return;
    }
  }
  std::snprintf(buffer, sizeof buffer, "%f", number);
  luaL_addstring(line, buffer);
}

void AddOther(lua_State* L, int index, luaL_Buffer* line) {
  if (luaL_callmeta(L, index, "__tostring")) {
    if (!lua_isstring(L, -1)) luaL_error(L, "'__tostring' must return a string");
    // The text up to its first zero byte, as for string arguments.
    lua_pushstring(L, lua_tostring(L, -1));
    lua_remove(L, -2);
    luaL_addvalue(line);
    return;
  }
  char address[20];
  std::snprintf(address, sizeof address, ": %p", lua_topointer(L, index));
  luaL_addstring(line, luaL_typename(L, index));
  luaL_addstring(line, address);
}

}  // namespace

int log_print(lua_State* L) {
  int count = lua_gettop(L);
  if (count == 0) return 0;
  luaL_Buffer line;
  luaL_buffinit(L, &line);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) luaL_addstring(&line, ", ");
    switch (lua_type(L, i)) {
      case LUA_TNIL: luaL_addstring(&line, "nil"); break;
      case LUA_TBOOLEAN: luaL_addstring(&line, lua_toboolean(L, i) ? "true" : "false"); break;
      case LUA_TNUMBER: AddNumber(&line, lua_tonumber(L, i)); break;
      case LUA_TSTRING: luaL_addstring(&line, lua_tostring(L, i)); break;
      default: AddOther(L, i, &line); break;
    }
  }
  luaL_pushresult(&line);
  LOG(INFO) << lua_tostring(L, -1);
  return 0;
}
