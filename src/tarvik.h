// One user script with its own Lua state, and the print that scripts use.
#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

// A module opener called for every new Lua state; its result becomes a global.
struct ModuleOpener {
  const char* name;
  lua_CFunction open;
};
// The openers in the order they run, closed by an empty pair.
extern const ModuleOpener ModuleOpeners[];

class LuaScript {
 public:
  explicit LuaScript(const std::string& path);
  ~LuaScript();
  LuaScript(const LuaScript&) = delete;
  LuaScript& operator=(const LuaScript&) = delete;

  // Runs the file and OnLoad; true when the script is loaded and enabled.
  bool Load();
  void OnTick();
  // False only when enabling needed a load and the load failed.
  bool SetEnabled(bool wanted);
  bool IsEnabled() const { return enabled; }
  bool HasError() const { return hasError; }
  std::string GetPath() const { return path; }
  // Kilobytes in use by the state.
  float GetMemoryUsage() const;

 private:
  bool PushCallback(const char* name);
  bool CallFunction(int argCount, int resultCount, bool disableOnError);
  void LogLuaError();
  void MarkFailed();

  lua_State* L;
  std::string path;
  bool enabled = false;
  bool hasError = false;
  static constexpr std::int32_t kNoTable = -1;
  std::int32_t tableRef = kNoTable;
};

// The replacement print: its arguments as one INFO record.
int log_print(lua_State* L);
