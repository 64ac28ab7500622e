// The debugging session on the script thread: the client's requests, the
// scripts it debugs, their breakpoints and steps, and the events it is sent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "debugger/debug_server.h"
#include "debugger/frame_view.h"
#include "runtime/hang_guard.h"

class LuaScript;

struct SourceBreakpoint {
  int line = 0;           // where it stands (moved to code)
  std::string condition;  // an expression; stops when true
  std::string hitCondition;  // a count: stops at that hit and after
  std::string logMessage;    // with {expressions}: printed instead of stopping
  int hits = 0;
};

class DebugSession {
 public:
  explicit DebugSession(DebugServer& server) : server(server) {}
  // Between frames.
  void Pump();
  // At shutdown: "terminated", everything continued.
  void End();
  // From the script's own hooks.
  void OnLine(lua_State* thread, lua_Debug* ar);
  void OnGone(LuaScript* script);
  void OnOutput(lua_State* L, const char* text, bool error);
  bool OnFailed(lua_State* L, lua_State* coroutine);

 private:
  enum class Step { kNone, kIn, kOver, kOut };
  struct Debugged {
    LuaScript* script;
    int threadId;
    // While it is paused in one of its tarvik.thread coroutines, that one's
    // id of its own (0 otherwise).
    int coroutineThreadId = 0;
    std::string path;       // absolute, as the platform writes it
    std::string key;        // path as compared
    std::string stateName;  // for the hang guard's records
    GuardedStep guard;
    bool hooked = false;
    bool pauseRequested = false;
    Step step = Step::kNone;
    lua_State* stepThread = nullptr;
    int stepDepth = 0;
    // Skips the line it stopped on once, when it goes on.
    lua_State* resumedThread = nullptr;
    int resumedLine = -1;
    int stoppedLine = 0;
    // The top frame's line as the stop saw it: the yield or the error leaves
    // the frame without a position of its own.
    int topLine = 0;
    lua_State* lastThread = nullptr;
    // The line each frame of lastThread is on, callers first: a frame's line
    // seen again after a call it made returns is no new arrival there.
    struct Arrival {
      int frame;
      int line;
    };
    std::vector<Arrival> arrivals;
    // Where it stopped: in the hook (the line it was told), or on an error.
    bool stopped = false;
    bool lineFromHook = false;
    FrameInspector inspector;
  };
  using Handler = void (DebugSession::*)(const nlohmann::json& request, const nlohmann::json& arguments);
  struct Command {
    const char* name;
    Handler handler;
  };
  static const Command kCommands[];

  void Handle(const nlohmann::json& request);
  void Respond(const nlohmann::json& request, nlohmann::json body = nlohmann::json::object());
  void Refuse(const nlohmann::json& request, const std::string& message);
  void Event(const char* name, nlohmann::json body = nlohmann::json::object());

  void Initialize(const nlohmann::json& request, const nlohmann::json& arguments);
  void Attach(const nlohmann::json& request, const nlohmann::json& arguments);
  void ConfigurationDone(const nlohmann::json& request, const nlohmann::json& arguments);
  void SetBreakpoints(const nlohmann::json& request, const nlohmann::json& arguments);
  void SetExceptionBreakpoints(const nlohmann::json& request, const nlohmann::json& arguments);
  void Threads(const nlohmann::json& request, const nlohmann::json& arguments);
  void StackTrace(const nlohmann::json& request, const nlohmann::json& arguments);
  void Scopes(const nlohmann::json& request, const nlohmann::json& arguments);
  void Variables(const nlohmann::json& request, const nlohmann::json& arguments);
  void SetVariable(const nlohmann::json& request, const nlohmann::json& arguments);
  void Evaluate(const nlohmann::json& request, const nlohmann::json& arguments);
  void Continue(const nlohmann::json& request, const nlohmann::json& arguments);
  void Next(const nlohmann::json& request, const nlohmann::json& arguments);
  void StepIn(const nlohmann::json& request, const nlohmann::json& arguments);
  void StepOut(const nlohmann::json& request, const nlohmann::json& arguments);
  void Pause(const nlohmann::json& request, const nlohmann::json& arguments);
  void Disconnect(const nlohmann::json& request, const nlohmann::json& arguments);
  void LoadedSources(const nlohmann::json& request, const nlohmann::json& arguments);

  // The scripts of the registry that the client debugs, kept in step.
  void FollowScripts();
  void AnnounceReloads();
  bool Wanted(const std::string& fileName) const;
  void StartDebugging(LuaScript* script);
  void StopDebugging(Debugged& debugged);
  Debugged* ByThread(const nlohmann::json& arguments);
  Debugged* ByState(lua_State* main);
  // Installs or removes the line hook as breakpoints and steps need it.
  void UpdateHook(Debugged& debugged);
  bool NeedsHook(const Debugged& debugged) const;
  // Goes on, stepping as asked.
  void Resume(Debugged& debugged, Step step);
  void ContinueAll();
  void EndCoroutineThread(Debugged& debugged);
  void Detach();
  void ForgetFinished();

  bool Arrive(Debugged& debugged, lua_State* thread, const lua_Debug* ar);
  bool ShouldStop(Debugged& debugged, lua_State* thread, lua_Debug* ar, const char*& reason, bool& logged);
  bool BreakpointStops(Debugged& debugged, lua_State* thread, SourceBreakpoint& breakpoint);
  bool ConditionHolds(lua_State* thread, const std::string& expression, bool& holds);
  std::string Interpolate(lua_State* thread, const std::string& message);
  void Park(Debugged& debugged, lua_State* thread, lua_Debug* ar, const char* reason);
  void Announce(Debugged& debugged, const char* reason, const std::string& text = {});

  DebugServer& server;
  bool attached = false;
  std::int64_t sequence = 0;
  std::set<std::string> scriptFilter;  // file names; empty: all
  std::vector<std::unique_ptr<Debugged>> debugged;
  int nextThreadId = 1;
  std::size_t followedCount = 0;
  std::string pluginFolderKey;
  lua_State* lastState = nullptr;
  Debugged* lastFound = nullptr;
  int framesToFullLook = 0;
  // By source key: the breakpoints the client set there.
  std::map<std::string, std::vector<SourceBreakpoint>> breakpoints;
  // Every line some breakpoint stands on, for the hook's first look.
  std::vector<bool> breakpointLines;
  bool pauseOnErrors = false;
};

// The key a path is compared by: absolute, normalized, and on Windows with
// forward slashes and in lower case.
std::string SourceKey(const std::string& path);
// The absolute path of a file, as the platform writes it.
std::string AbsolutePath(const std::string& path);
