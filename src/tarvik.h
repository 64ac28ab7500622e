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
  // Tests reach the state through it, to run a step short of memory.
  friend struct LuaScriptInspector;

  // A piece of work done inside the state, with the state's stack to itself.
  using Step = int (LuaScript::*)(lua_State* L);

  static int SetUpState(lua_State* L);
  static int RunStep(lua_State* L);
  static int KeepTraceback(lua_State* L);

  // The one way into the state once it is set up: runs work protected, under
  // the message handler that keeps the traceback. False when it raised an
  // error, which is then on top of the stack.
  bool Enter(Step work);
  int RunChunk(lua_State* L);
  int CallCallback(lua_State* L);
  int CollectGarbage(lua_State* L);

  // Looks the callback up and calls it; false when either raised an error,
  // which is then logged and disables the script.
  bool RunCallback(const char* name);
  // Logs the error on top of the stack, pops it and collects garbage; with
  // disable set the script is disabled and marked as failed first.
  void Fail(bool disable);
  void LogLuaError();
  void LogErrorValue();
  void MarkFailed();

  lua_State* L;
  std::string path;
  bool enabled = false;
  bool hasError = false;
  static constexpr std::int32_t kNoTable = -1;
  std::int32_t tableRef = kNoTable;

  // Registry references of the two closures that Enter calls.
  int stepRef = LUA_NOREF;
  int handlerRef = LUA_NOREF;
  // What the current step works on, and what it leaves behind.
  Step step = nullptr;
  const char* callbackName = nullptr;
  bool chunkCompiled = false;
  std::string traceback;
};

// The replacement print: its arguments as one INFO record.
int log_print(lua_State* L);
