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
  enum Callback { kOnLoad, kOnTick, kOnStop, kCallbackCount };

  static int SetUpState(lua_State* L);
  static int RunStep(lua_State* L);
  static int KeepTraceback(lua_State* L);

  // The one way into the state once it is set up: calls the function under
  // its argCount arguments on top of the stack protected, under the message
  // handler that keeps the traceback. False when it raised an error, which
  // is then on top of the stack.
  bool CallProtected(int argCount);
  // Runs work inside the state through CallProtected.
  bool Enter(Step work);
  int RunChunk(lua_State* L);
  int CollectGarbage(lua_State* L);

  // Looks the callback up and calls it; false when either raised an error,
  // which is then logged and disables the script.
  bool RunCallback(Callback callback);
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

  // Registry references of what CallProtected is handed: the message
  // handler, the closure that runs a step, the function that looks a callback
  // up and calls it, and the callbacks' names.
  int handlerRef = LUA_NOREF;
  int stepRef = LUA_NOREF;
  int callbackRunnerRef = LUA_NOREF;
  int callbackNameRefs[kCallbackCount] = {LUA_NOREF, LUA_NOREF, LUA_NOREF};
  // What the current step works on, and what it leaves behind.
  Step step = nullptr;
  bool chunkCompiled = false;
  std::string traceback;
};

// The replacement print: its arguments as one INFO record.
int log_print(lua_State* L);
