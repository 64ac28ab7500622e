// DebugSession (debug_session.h).
#include "debugger/debug_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include <luajit.h>

#include "core/file_read.h"
#include "core/logging.h"
#include "debugger/code_lines.h"
#include "luajit/lua_internals.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "runtime/lua_script.h"
#include "runtime/script_registry.h"

using json = nlohmann::json;

namespace {

// Limit for one string argument. Text treats a longer one as absent, so an oversized expression is
// refused as "nothing to evaluate" instead of being cut short and run.
constexpr std::size_t kMaxTextArgument = 64 * 1024;
// Stack levels at or beyond this are neither listed nor counted, which bounds the answer for a
// script in deep recursion.
constexpr int kMaxFrames = 200;
// Frame ids and variable references are one integer: the script's threadId times this, plus the
// level or the inspector's own reference. Thread 3, level 2 gives 300002; dividing gives 3 back
// and the remainder 2. The lower part must stay below this number, or the id decodes to another
// thread.
constexpr int kFrameIdsPerThread = 100000;
// Counted in calls of FollowScripts, not in time.
constexpr int kFramesBetweenFullLooks = 30;

// A Lua hook is a bare function pointer with no room for an object, so LineHook finds its session
// here. Attach sets it and End clears it; Detach leaves it set and relies on StopDebugging having
// removed the hooks.
DebugSession* HookedSession = nullptr;

void LineHook(lua_State* L, lua_Debug* ar) {
  if (HookedSession != nullptr && ar->event == LUA_HOOKLINE) HookedSession->OnLine(L, ar);
}

// A string argument, bounded; empty when absent or of another type.
std::string Text(const json& arguments, const char* name) {
  // Callers pass a JSON object. The same empty string stands for absent, wrong type and too long,
  // so a caller that needs the argument checks just for empty.
  auto found = arguments.find(name);
  if (found == arguments.end() || !found->is_string()) return {};
  const std::string& text = found->get_ref<const std::string&>();
  return text.size() <= kMaxTextArgument ? text : std::string();
}

// Reads an integer argument. On false the value is left untouched, so callers set their default
// first and may ignore the result, as StackTrace does with "levels". A number written as 12.0 is a
// float in JSON and is not taken.
bool Whole(const json& arguments, const char* name, std::int64_t& value) {
  auto found = arguments.find(name);
  if (found == arguments.end() || !found->is_number_integer()) return false;
  value = found->get<std::int64_t>();
  return true;
}

// Splits at either kind of slash on every platform, since the path may come from the client:
// "scripts/a.lua" and "scripts\a.lua" both give "a.lua".
std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Counts the active frames by asking for each level until one is missing, so the cost grows with
// the stack. ShouldStop calls it just for step over and step out, after its cheaper tests.
int Depth(lua_State* thread) {
  lua_Debug ar;
  int depth = 0;
  while (lua_getstack(thread, depth, &ar)) ++depth;
  return depth;
}

// A failed coroutine's top frame has lost its position: the error's own
// "source:line:" prefix names the line, when it is that frame's source.
int FailedLine(lua_State* coroutine, const char* message) {
  // Returns 0 when no line can be told. A position the frame still has wins over the message.
  lua_Debug ar;
  if (!lua_getstack(coroutine, 0, &ar) || !lua_getinfo(coroutine, "Sl", &ar)) return 0;
  if (ar.currentline > 0) return ar.currentline;
  std::size_t length = std::strlen(ar.short_src);
  // With short_src "a.lua" and the message "a.lua:12: boom", the text after the first colon is
  // read as 12. Equal prefixes prove the message is at least that long, so reading message[length]
  // stays inside it. An error raised with another file's prefix yields 0.
  if (std::strncmp(message, ar.short_src, length) != 0 || message[length] != ':') return 0;
  char* end = nullptr;
  long line = std::strtol(message + length + 1, &end, 10);
  // Needs at least one digit, a colon right after the number and a line in a sane range; otherwise
  // a message that merely begins like the source would give a false position.
  if (end == message + length + 1 || *end != ':' || line <= 0 || line > 10000000) return 0;
  return static_cast<int>(line);
}

// The callback's own function is called from C and has no name of its own:
// it is named after the callback it runs.
std::string FrameName(lua_State* thread, int level, const lua_Debug& ar, const ScriptDebug& state) {
  if (ar.name != nullptr) return ar.name;
  if (std::strcmp(ar.what, "main") == 0) return "main chunk";
  // No frame at level + 1 means this one is the outermost. The name is used just for the
  // callback's own coroutine, as the outermost function of another coroutine is not the callback.
  lua_Debug below;
  bool bottom = !lua_getstack(thread, level + 1, &below);
  if (bottom && thread == state.callback && state.callbackName != nullptr) return state.callbackName;
  return "?";
}

}  // namespace

// Makes the path absolute against the process's working directory and resolves "." and ".." by
// text alone, so the file need not exist. If the system cannot do it, the path comes back as
// given.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(platform::FileSystemPath(path), error);
  if (error) return path;
  std::string text = absolute.lexically_normal().u8string();
  return text;
}

// The form in which paths are compared: breakpoint tables, Debugged::key and pluginFolderKey all
// use it, while the client is shown AbsolutePath. On Windows "C:\Scripts\A.lua" and
// "c:/scripts/a.lua" give the same key; elsewhere case is kept.
std::string SourceKey(const std::string& path) {
  std::string key = AbsolutePath(path);
#if defined(_WIN32)
  std::replace(key.begin(), key.end(), '\\', '/');
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  return key;
}

// Handle searches this table by name. A new request needs a row here, and, where the client must
// know of it, a capability in Initialize.
const DebugSession::Command DebugSession::kCommands[] = {
    {"initialize", &DebugSession::Initialize},
    {"attach", &DebugSession::Attach},
    {"configurationDone", &DebugSession::ConfigurationDone},
    {"setBreakpoints", &DebugSession::SetBreakpoints},
    {"setExceptionBreakpoints", &DebugSession::SetExceptionBreakpoints},
    {"threads", &DebugSession::Threads},
    {"stackTrace", &DebugSession::StackTrace},
    {"scopes", &DebugSession::Scopes},
    {"variables", &DebugSession::Variables},
    {"setVariable", &DebugSession::SetVariable},
    {"evaluate", &DebugSession::Evaluate},
    {"continue", &DebugSession::Continue},
    {"next", &DebugSession::Next},
    {"stepIn", &DebugSession::StepIn},
    {"stepOut", &DebugSession::StepOut},
    {"pause", &DebugSession::Pause},
    {"disconnect", &DebugSession::Disconnect},
    {"loadedSources", &DebugSession::LoadedSources},
};

// The script thread's entry into the session. Messages are handled in the order they came, before
// scripts are followed, so an attach in this batch takes effect at once. With no client, the
// remaining work is to let go of scripts whose callback was still parked at Detach.
void DebugSession::Pump() {
  std::vector<DebugInbound> inbound;
  server.TakeInbound(inbound);
  for (DebugInbound& message : inbound) {
    // The connection is gone, so nothing can be answered. Detach is also harmless to state when
    // the client never attached: its loops then find little or nothing to undo.
    if (message.kind == DebugInbound::Kind::kGone) {
      if (attached) LOG(INFO) << "Debugger client gone; every script goes on";
      Detach();
      continue;
    }
    Handle(message.message);
  }
  if (attached) FollowScripts();
  else if (!debugged.empty()) ForgetFinished();
}

// After the client went: a script whose callback was parked stays in its
// coroutine until the callback has finished, and is then let go.
void DebugSession::ForgetFinished() {
  for (auto& d : debugged) {
    ScriptDebug& state = d->script->Debug();
    // The flag and the global count change together, here and in StartDebugging, StopDebugging,
    // OnGone and End. Testing the flag first keeps a script from being counted down twice.
    if (state.debugged && !state.callbackParked && !state.pendingError) {
      state.debugged = false;
      --DebuggedScripts;
    }
  }
  // lastFound points into an entry that the erase below may destroy. Every place that erases from
  // debugged clears it.
  lastFound = nullptr;
  debugged.erase(std::remove_if(debugged.begin(), debugged.end(),
                                [](const std::unique_ptr<Debugged>& d) { return !d->script->Debug().debugged; }),
                 debugged.end());
}

void DebugSession::Handle(const json& request) {
  // Relies on DebugServer having checked the message: "command" must be a string and "seq"
  // present, because indexing a const JSON object with a missing key is undefined.
  const std::string& command = request["command"].get_ref<const std::string&>();
  static const json kNoArguments = json::object();
  auto found = request.find("arguments");
  const json& arguments = found != request.end() ? *found : kNoArguments;
  for (const Command& entry : kCommands) {
    if (command != entry.name) continue;
    // Reading a field of an unexpected type makes the JSON library throw. Caught here, it costs
    // the client one refused request and does not unwind into the script thread's caller.
    try {
      (this->*entry.handler)(request, arguments);
    } catch (const std::exception& error) {
      Refuse(request, std::string("the request failed: ") + error.what());
    }
    return;
  }
  Refuse(request, "unsupported request " + command);
}

// Answers one request, echoing its "seq" as "request_seq" so that the client can match them.
// Responses and events draw their own "seq" from the same counter, so it rises by one with each
// message sent.
void DebugSession::Respond(const json& request, json body) {
  json response = {{"seq", ++sequence},        {"type", "response"}, {"request_seq", request["seq"]},
                   {"command", request["command"]}, {"success", true},   {"body", std::move(body)}};
  // Lua strings may hold any bytes. The replace handler writes a substitute character for invalid
  // UTF-8, where the default handler would throw.
  server.Send(response.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The message goes out twice, as "message" and as the body's error "format". Handlers return the
// call directly, which leaves them before any state is changed.
void DebugSession::Refuse(const json& request, const std::string& message) {
  json response = {{"seq", ++sequence},        {"type", "response"}, {"request_seq", request["seq"]},
                   {"command", request["command"]}, {"success", false},  {"message", message},
                   {"body", {{"error", {{"id", 1}, {"format", message}}}}}};
  server.Send(response.dump(-1, ' ', false, json::error_handler_t::replace));
}

void DebugSession::Event(const char* name, json body) {
  json event = {{"seq", ++sequence}, {"type", "event"}, {"event", name}, {"body", std::move(body)}};
  server.Send(event.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Only what works is announced.
void DebugSession::Initialize(const json& request, const json&) {
  Respond(request, {{"supportsConfigurationDoneRequest", true},
                    {"supportsConditionalBreakpoints", true},
                    {"supportsHitConditionalBreakpoints", true},
                    {"supportsLogPoints", true},
                    {"supportsEvaluateForHovers", true},
                    {"supportsSetVariable", true},
                    {"supportsLoadedSourcesRequest", true},
                    {"supportsTerminateRequest", false},
                    {"supportsRestartRequest", false},
                    {"exceptionBreakpointFilters",
                     json::array({{{"filter", "errors"},
                                   {"label", "Script errors"},
                                   {"description", "Pause where a script raises an error, before it is disabled"},
                                   {"default", false}}})}});
}

void DebugSession::Attach(const json& request, const json& arguments) {
  // The filter belongs to one attach. With no "scripts" array it stays empty, and Wanted then lets
  // every script through. Names are cut to the file name, so a client may send full paths.
  scriptFilter.clear();
  auto scripts = arguments.find("scripts");
  if (scripts != arguments.end() && scripts->is_array()) {
    for (const json& name : *scripts) {
      if (name.is_string() && name.get_ref<const std::string&>().size() <= 1024) {
        scriptFilter.insert(FileNameOf(name.get<std::string>()));
      }
    }
  }
  // Must come before FollowScripts, whose StartDebugging ends in UpdateHook: NeedsHook answers
  // false for as long as attached is false.
  attached = true;
  pluginFolderKey = SourceKey(paths::kPluginDir);
  // No registry has this size, so the FollowScripts below is sure to walk it instead of waiting
  // for the countdown.
  followedCount = static_cast<std::size_t>(-1);
  HookedSession = this;
  LOG(INFO) << "Debugger client attached";
  Respond(request);
  FollowScripts();
  // Sent after the response and after the "thread" events of the scripts found, so the client
  // knows the threads before it begins to send breakpoints.
  Event("initialized");
}

// Nothing waits for this request: scripts are followed from Attach on and each SetBreakpoints
// takes effect at once.
void DebugSession::ConfigurationDone(const json& request, const json&) { Respond(request); }

bool DebugSession::Wanted(const std::string& fileName) const {
  if (scriptFilter.empty()) return true;
  for (const std::string& wanted : scriptFilter) {
    if (platform::SameFileName(wanted, fileName)) return true;
  }
  return false;
}

// New scripts get a thread; gone ones were told by OnGone.
void DebugSession::FollowScripts() {
  // The registry is walked when it changed size, and once in a while for a
  // script that took the place of another within a frame.
  if (Scripts.size() == followedCount && --framesToFullLook > 0) return AnnounceReloads();
  followedCount = Scripts.size();
  framesToFullLook = kFramesBetweenFullLooks;
  for (auto& entry : Scripts) {
    LuaScript* script = entry.second;
    // A script without a Lua state cannot be hooked or inspected. It is passed over now and picked
    // up by a later full look once it has one.
    if (script->State() == nullptr || !Wanted(entry.first)) continue;
    bool known = std::any_of(debugged.begin(), debugged.end(),
                             [script](const std::unique_ptr<Debugged>& d) { return d->script == script; });
    if (!known) StartDebugging(script);
  }
  AnnounceReloads();
}

// A script reloaded while paused goes on afresh.
void DebugSession::AnnounceReloads() {
  for (auto& d : debugged) {
    // Resume clears stopped and paused together, so stopped without paused means something outside
    // the session cleared paused. The client still shows the thread as stopped and has to be told.
    if (d->stopped && !d->script->Debug().paused) {
      d->stopped = false;
      EndCoroutineThread(*d);
      // The inspector is pointed at the script's present state, so that it does not go on with
      // what it held for the stop.
      d->inspector.Reset(d->script->State(), &d->guard);
      Event("continued", {{"threadId", d->threadId}, {"allThreadsContinued", false}});
    }
  }
}

void DebugSession::StartDebugging(LuaScript* script) {
  auto d = std::make_unique<Debugged>();
  d->script = script;
  // Scripts and paused coroutines draw from the same counter, so an id names one of them and is
  // not used again.
  d->threadId = nextThreadId++;
  d->path = AbsolutePath(script->GetPath());
  d->key = SourceKey(script->GetPath());
  d->stateName = script->GetPath();
  // The guard keeps a pointer into stateName and the inspector a pointer to the guard, so the text
  // and both objects must stay put. They do: Debugged lives on the heap, and the move into the
  // vector moves just the unique_ptr.
  d->guard = {script->State(), d->stateName.c_str(), "debugger evaluation"};
  d->inspector.Reset(script->State(), &d->guard);
  // Set before UpdateHook, since NeedsHook refuses a script that is not marked as debugged.
  script->Debug().debugged = true;
  ++DebuggedScripts;
  Event("thread", {{"reason", "started"}, {"threadId", d->threadId}});
  Debugged& added = *d;
  debugged.push_back(std::move(d));
  // Breakpoints may have been set before this script was loaded, so the hook may be wanted from
  // its first line.
  UpdateHook(added);
}

// The script goes on as if never debugged: nothing stays installed. A
// callback parked in its coroutine finishes there first.
void DebugSession::StopDebugging(Debugged& d) {
  ScriptDebug& state = d.script->Debug();
  // With paused cleared the parked callback may run on. No "continued" or "exited" event is sent,
  // as the client is leaving.
  state.paused = false;
  state.pausedIn = nullptr;
  d.step = Step::kNone;
  d.pauseRequested = false;
  d.coroutineThreadId = 0;
  if (d.hooked) lua_sethook(d.script->State(), nullptr, 0, 0);
  d.hooked = false;
  d.inspector.Reset(d.script->State(), &d.guard);
  // A callback still parked, or an error still pending, keeps the script marked. ForgetFinished
  // completes this step later, when Pump finds both flags clear.
  if (!state.callbackParked && !state.pendingError && state.debugged) {
    state.debugged = false;
    --DebuggedScripts;
  }
}

// For a script that is going away. It does not touch the Lua state: the inspector is reset to null
// and no hook is removed. A script that is not debugged matches nothing and passes through.
void DebugSession::OnGone(LuaScript* script) {
  for (auto it = debugged.begin(); it != debugged.end(); ++it) {
    if ((*it)->script != script) continue;
    if (script->Debug().debugged) --DebuggedScripts;
    script->Debug().debugged = false;
    (*it)->inspector.Reset(nullptr, nullptr);
    Event("thread", {{"reason", "exited"}, {"threadId", (*it)->threadId}});
    lastFound = nullptr;
    debugged.erase(it);
    // The erase has invalidated the iterator, so the loop must not go on.
    return;
  }
}

// Undoes Attach for every script: pauses end, hooks go, and breakpoints and the error filter are
// dropped, so the next client starts with none. The log line needs wasPaused read first, because
// StopDebugging clears it.
void DebugSession::Detach() {
  for (auto& d : debugged) {
    bool wasPaused = d->script->Debug().paused;
    StopDebugging(*d);
    if (wasPaused) LOG(INFO) << d->script->GetLogPath() << " continues: the debugger is gone";
  }
  // Scripts whose callback still waits in its coroutine stay in the
  // coroutine's hands until it has finished; the rest are forgotten.
  lastFound = nullptr;
  debugged.erase(std::remove_if(debugged.begin(), debugged.end(),
                                [](const std::unique_ptr<Debugged>& d) { return !d->script->Debug().debugged; }),
                 debugged.end());
  breakpoints.clear();
  breakpointLines.clear();
  pauseOnErrors = false;
  attached = false;
}

void DebugSession::End() {
  // Told before Detach, which clears attached.
  if (attached) Event("terminated");
  Detach();
  // What Detach left over are scripts with a callback still parked, and each still counts in
  // DebuggedScripts. Here they are let go without waiting, so that nothing refers to the session
  // any more.
  for (auto& d : debugged) {
    d->script->Debug().debugged = false;
    --DebuggedScripts;
  }
  debugged.clear();
  lastFound = nullptr;
  HookedSession = nullptr;
}

// Finds the script by its own id or by that of its paused coroutine; both lead to the same
// Debugged. The 0 test keeps a request for thread 0 from matching every script that has no
// coroutine thread. The pointer is good until debugged changes.
DebugSession::Debugged* DebugSession::ByThread(const json& arguments) {
  std::int64_t id = 0;
  if (!Whole(arguments, "threadId", id)) return nullptr;
  for (auto& d : debugged) {
    if (d->threadId == id || (d->coroutineThreadId != 0 && d->coroutineThreadId == id)) return d.get();
  }
  return nullptr;
}

// The hook asks at every line: the last answer is kept.
DebugSession::Debugged* DebugSession::ByState(lua_State* main) {
  // The remembered state alone is not enough: lastFound is cleared whenever entries are erased,
  // and that is what marks the answer as stale.
  if (main == lastState && lastFound != nullptr) return lastFound;
  for (auto& d : debugged) {
    if (d->script->State() != main) continue;
    lastState = main;
    lastFound = d.get();
    return lastFound;
  }
  return nullptr;
}

// --- breakpoints and the hook --------------------------------------------

bool DebugSession::NeedsHook(const Debugged& d) const {
  if (!attached || !d.script->Debug().debugged) return false;
  if (d.pauseRequested || d.step != Step::kNone) return true;
  // Breakpoints in the script's own file, or in a module any script may load.
  for (const auto& entry : breakpoints) {
    if (entry.second.empty()) continue;
    if (entry.first == d.key) return true;
    bool ofAnotherScript = std::any_of(debugged.begin(), debugged.end(),
                                       [&](const std::unique_ptr<Debugged>& other) { return other->key == entry.first; });
    if (!ofAnotherScript) return true;
  }
  return false;
}

// Brings the hook in line with NeedsHook. Call it after any change to attached, the breakpoints,
// the step or pauseRequested. When nothing changes it returns early and flushes no traces.
void DebugSession::UpdateHook(Debugged& d) {
  bool wanted = NeedsHook(d);
  if (wanted == d.hooked) return;
  lua_State* L = d.script->State();
  // LuaJIT keeps one hook for the whole state, so setting it on the main thread covers its
  // coroutines too.
  lua_sethook(L, wanted ? LineHook : nullptr, wanted ? LUA_MASKLINE : 0, 0);
  d.hooked = wanted;
  // Compiled loops do not call the hook: their traces go, so that a new
  // breakpoint in a running loop is hit within the frame.
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
}

// Each request carries the full list for one file and replaces the old one, hit counts included;
// an empty list removes them all. The answer holds one entry per requested breakpoint, in the same
// order, also for those that could not be placed.
void DebugSession::SetBreakpoints(const json& request, const json& arguments) {
  auto source = arguments.find("source");
  if (source == arguments.end() || !source->is_object()) return Refuse(request, "setBreakpoints needs a source");
  std::string path = Text(*source, "path");
  if (path.empty()) return Refuse(request, "setBreakpoints needs the source's path");
  std::string key = SourceKey(path);
  // Only the plugin's own files (scripts and their modules) are read, to
  // place the breakpoints on code.
  std::set<int> codeLines;
  if (key.compare(0, pluginFolderKey.size(), pluginFolderKey) == 0) {
    FileContent content = ReadWholeFile(AbsolutePath(path));
    if (content.outcome == FileReadOutcome::kRead) codeLines = LinesWithCode(content.text);
  }
  std::vector<SourceBreakpoint> placed;
  json shown = json::array();
  auto requested = arguments.find("breakpoints");
  if (requested != arguments.end() && requested->is_array()) {
    for (const json& wanted : *requested) {
      std::int64_t line = 0;
      if (!wanted.is_object() || !Whole(wanted, "line", line) || line < 1 || line > 10000000) {
        shown.push_back({{"verified", false}, {"message", "no line"}});
        continue;
      }
      SourceBreakpoint breakpoint;
      breakpoint.line = static_cast<int>(line);
      bool verified = true;
      if (!codeLines.empty()) {
        auto next = codeLines.lower_bound(breakpoint.line);
        if (next == codeLines.end()) verified = false;
        else breakpoint.line = *next;
      }
      breakpoint.condition = Text(wanted, "condition");
      breakpoint.hitCondition = Text(wanted, "hitCondition");
      breakpoint.logMessage = Text(wanted, "logMessage");
      json entry = {{"verified", verified}, {"line", breakpoint.line}};
      if (!verified) entry["message"] = "no code at or after this line";
      shown.push_back(entry);
      if (verified) placed.push_back(breakpoint);
    }
  }
  // An empty list is erased rather than stored, so the file no longer counts as having
  // breakpoints.
  if (placed.empty()) breakpoints.erase(key);
  else breakpoints[key] = placed;
  // A table by line number over all files together, rebuilt from scratch because a line may still
  // be used by another file. Breakpoints on a.lua:7 and b.lua:12 make 13 entries with 7 and 12
  // set. It lets ShouldStop pass most lines without looking at the source name.
  breakpointLines.clear();
  for (const auto& entry : breakpoints) {
    for (const SourceBreakpoint& breakpoint : entry.second) {
      if (breakpointLines.size() <= static_cast<std::size_t>(breakpoint.line)) {
        breakpointLines.resize(static_cast<std::size_t>(breakpoint.line) + 1);
      }
      breakpointLines[static_cast<std::size_t>(breakpoint.line)] = true;
    }
  }
  for (auto& d : debugged) {
    bool was = d->hooked;
    UpdateHook(*d);
    // The hook stays, but code compiled before may run past the new lines.
    if (was && d->hooked) luaJIT_setmode(d->script->State(), 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
  }
  for (json& entry : shown) entry["source"] = {{"path", path}, {"name", FileNameOf(path)}};
  Respond(request, {{"breakpoints", shown}});
}

void DebugSession::SetExceptionBreakpoints(const json& request, const json& arguments) {
  // The list sent replaces the former choice, so a request without "errors" switches the pause
  // off.
  pauseOnErrors = false;
  auto filters = arguments.find("filters");
  if (filters != arguments.end() && filters->is_array()) {
    for (const json& filter : *filters) {
      if (filter.is_string() && filter == "errors") pauseOnErrors = true;
    }
  }
  Respond(request, {{"breakpoints", json::array()}});
}

// Runs at each line the hook reports. The tests go from cheap to dear: is the script debugged, may
// this thread park here, is this the line it was resumed on, and then whether to stop. After Park
// has told the client, the yield hands the thread back to whoever resumed it.
void DebugSession::OnLine(lua_State* thread, lua_Debug* ar) {
  Debugged* d = ByState(MainStateOf(thread));
  if (d == nullptr || !attached) return;
  LuaScript* script = d->script;
  ScriptDebug& state = script->Debug();
  // A script that is paused or closing must not park: a second park would overwrite the thread
  // noted in pausedIn.
  if (!state.debugged || state.paused || script->IsClosing()) return;
  // Only the callback's coroutine and a thread being resumed may park: a
  // coroutine the script resumes itself would take the yield as its own.
  if (thread != state.callback && thread != script->ResumingThread()) return;
  // Lua cannot yield across a C call in progress. Such a line goes by unexamined; a requested
  // pause or a step stays set and takes effect at a later line that can park.
  if (!CanYieldFromHook(thread)) return;
  // The first report after a resume may be for the line the thread was parked on. It is let pass
  // once, or the script could stop again without having moved. Any other first line clears the
  // note, so a later return to that line counts normally.
  if (d->resumedThread == thread && ar->currentline == d->resumedLine) {
    d->resumedThread = nullptr;
    return;
  }
  d->resumedThread = nullptr;
  // LuaJIT reports a line again after a branch within it and after a call
  // from it returns: a breakpoint counts one hit per arrival at its line,
  // and a step ends on a line it has not been on.
  bool repeated = Arrive(*d, thread, ar);
  const char* reason = nullptr;
  bool logged = repeated;
  if (!ShouldStop(*d, thread, ar, reason, logged)) return;
  Park(*d, thread, ar, reason);
  lua_yield(thread, 0);
}

// The hook's record holds the frame's place on the stack: frames above it
// have returned.
bool DebugSession::Arrive(Debugged& d, lua_State* thread, const lua_Debug* ar) {
  // The list describes one thread's stack, outermost frame first, with the last line seen in each.
  // Another thread's frame places would not compare, so a switch starts afresh.
  if (thread != d.lastThread) d.arrivals.clear();
  d.lastThread = thread;
  int frame = ar->i_ci;
  while (!d.arrivals.empty() && d.arrivals.back().frame > frame) d.arrivals.pop_back();
  if (d.arrivals.empty() || d.arrivals.back().frame != frame) {
    d.arrivals.push_back({frame, ar->currentline});
    return false;
  }
  bool repeated = d.arrivals.back().line == ar->currentline;
  d.arrivals.back().line = ar->currentline;
  return repeated;
}

// A step ends only in the script's own files, not in the plugin's helpers.
static bool InFile(lua_State* thread, lua_Debug* ar) {
  // The hook's record comes with just the line; the source must be asked for. A chunk name
  // starting with "@" marks code loaded from a file.
  lua_getinfo(thread, "S", ar);
  return ar->source != nullptr && ar->source[0] == '@';
}

bool DebugSession::ShouldStop(Debugged& d, lua_State* thread, lua_Debug* ar, const char*& reason, bool& logged) {
  // Comes first and ignores repeats and the source, so a requested pause is met at the first line
  // that can park. Clearing the flag makes it stop once.
  if (d.pauseRequested) {
    d.pauseRequested = false;
    reason = "pause";
    return true;
  }
  int line = ar->currentline;
  // On entry, logged carries whether this line is a repeat; it is saved here before the variable
  // is used anew.
  bool repeated = logged;
  logged = false;
  if (!repeated && line >= 0 && static_cast<std::size_t>(line) < breakpointLines.size() &&
      breakpointLines[static_cast<std::size_t>(line)]) {
    // The line table says just that some file has a breakpoint on this line. The source key, which
    // is costlier to build, decides whether it is this file.
    lua_getinfo(thread, "S", ar);
    if (ar->source != nullptr && ar->source[0] == '@') {
      auto found = breakpoints.find(SourceKey(ar->source + 1));
      if (found != breakpoints.end()) {
        for (SourceBreakpoint& breakpoint : found->second) {
          if (breakpoint.line != line) continue;
          // Several breakpoints may have moved to the same line. They are tried in order and the
          // first that stops ends the search, so the hit counts of later ones do not rise.
          if (BreakpointStops(d, thread, breakpoint)) {
            reason = "breakpoint";
            return true;
          }
          logged = true;
        }
      }
    }
  }
  if (d.step == Step::kNone || repeated || !InFile(thread, ar)) return false;
  // Stops at the next new line in a file, at any depth and in any thread of the script that may
  // park, so a step can enter another coroutine.
  if (d.step == Step::kIn) {
    reason = "step";
    return true;
  }
  // Depths compare just within one thread. For a step begun at depth 3, step over runs through
  // depth 4 and stops at 3 or less, which covers a function that returns; step out needs 2 or
  // less.
  if (thread != d.stepThread) return false;
  int depth = Depth(thread);
  if ((d.step == Step::kOver && depth <= d.stepDepth) || (d.step == Step::kOut && depth < d.stepDepth)) {
    reason = "step";
    return true;
  }
  return false;
}

// The order is condition, hit count, log message. A hit counts just when the condition holds, so
// "x > 3" with a count of 5 stops at the fifth arrival where x is above 3.
bool DebugSession::BreakpointStops(Debugged& d, lua_State* thread, SourceBreakpoint& breakpoint) {
  if (!breakpoint.condition.empty()) {
    bool holds = false;
    if (!ConditionHolds(thread, breakpoint.condition, holds)) return true;
    if (!holds) return false;
  }
  ++breakpoint.hits;
  if (!breakpoint.hitCondition.empty()) {
    std::string count = breakpoint.hitCondition;
    // Leading spaces, ">" and "=" are dropped, so ">= 5" is read as 5: hits 1 to 4 go on, the
    // fifth and later ones stop. Text with no number in front sets no limit.
    count.erase(0, count.find_first_not_of(" >="));
    char* end = nullptr;
    long wanted = std::strtol(count.c_str(), &end, 10);
    if (end != count.c_str() && breakpoint.hits < wanted) return false;
  }
  // A log message makes this a log point: the text is sent and the script runs on.
  if (!breakpoint.logMessage.empty()) {
    Event("output", {{"category", "console"}, {"output", Interpolate(thread, breakpoint.logMessage) + "\n"}});
    (void)d;
    return false;
  }
  return true;
}

// Conditions and log messages run in the stopping frame, inside the hook;
// a condition that fails stops, so that the author sees why.
bool DebugSession::ConditionHolds(lua_State* thread, const std::string& expression, bool& holds) {
  Debugged* d = ByState(MainStateOf(thread));
  if (d == nullptr) return false;
  std::vector<HookLocal> saved = d->inspector.hookLocals;
  json result;
  std::string error;
  // Turns any value into a plain true or false by Lua's rules, where just nil and false fail. A
  // condition whose value is 0 becomes "(0) and true or false", which gives "true", so comparing
  // the result text below is enough.
  std::string code = "(" + expression + ") and true or false";
  bool ok = d->inspector.Evaluate(thread, 0, code, false, result, error);
  if (!ok) {
    Event("output", {{"category", "stderr"}, {"output", "breakpoint condition failed: " + error + "\n"}});
    return false;
  }
  holds = result.value("result", "") == "true";
  return true;
}

// Replaces each {expression} with its value: "x={x}!" with x at 5 gives "x=5!". The first closing
// brace ends the expression, so one containing braces is cut there. An opening brace without a
// closing one is kept as text.
std::string DebugSession::Interpolate(lua_State* thread, const std::string& message) {
  Debugged* d = ByState(MainStateOf(thread));
  std::string text;
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t open = message.find('{', at);
    std::size_t close = open == std::string::npos ? std::string::npos : message.find('}', open);
    if (close == std::string::npos || d == nullptr) {
      text += message.substr(at);
      break;
    }
    text += message.substr(at, open - at);
    json result;
    std::string error;
    if (d->inspector.Evaluate(thread, 0, message.substr(open + 1, close - open - 1), false, result, error)) {
      text += result.value("result", "");
    } else {
      // A failed expression shows its error in place and the rest of the message is still built;
      // unlike a failed condition, it does not stop the script.
      text += "{" + error + "}";
    }
    at = close + 1;
  }
  return text;
}

// Notes what the frames show before the yield moves the frame's position,
// then tells the client.
void DebugSession::Park(Debugged& d, lua_State* thread, lua_Debug* ar, const char* reason) {
  ScriptDebug& state = d.script->Debug();
  // Marks the script as parked before the client hears of it, since the requests that follow a
  // "stopped" event are refused for a script that is not paused.
  state.paused = true;
  state.pausedIn = thread;
  d.step = Step::kNone;
  d.stopped = true;
  d.lineFromHook = true;
  // A tarvik.thread coroutine shows as a thread of its own while it is paused.
  if (thread != state.callback) {
    // A new number at each stop. Frame ids and references still use the script's own threadId,
    // which is the one Scopes and Variables decode.
    d.coroutineThreadId = nextThreadId++;
    Event("thread", {{"reason", "started"}, {"threadId", d.coroutineThreadId}});
  }
  // Two copies with different uses: stoppedLine lets Resume skip the line's second report, and
  // topLine is what StackTrace shows for the top frame.
  d.stoppedLine = ar->currentline;
  d.topLine = ar->currentline;
  d.inspector.Reset(d.script->State(), &d.guard);
  d.inspector.hookThread = thread;
  lua_Debug frame;
  if (lua_getstack(thread, 0, &frame)) {
    // lua_getlocal pushes the value along with returning the name, so each is popped to leave the
    // script's stack as it was. Names starting with "(" are Lua's internal slots and are left out;
    // the index kept is the slot's real one, gaps included.
    for (int i = 1;; ++i) {
      const char* name = lua_getlocal(thread, &frame, i);
      if (name == nullptr) break;
      lua_pop(thread, 1);
      if (name[0] != '(') d.inspector.hookLocals.push_back({i, name});
    }
  }
  Announce(d, reason);
}

void DebugSession::Announce(Debugged& d, const char* reason, const std::string& text) {
  // The stop is reported on the coroutine's thread if there is one. allThreadsStopped is false
  // because other scripts run on.
  int threadId = d.coroutineThreadId != 0 ? d.coroutineThreadId : d.threadId;
  json body = {{"reason", reason}, {"threadId", threadId}, {"allThreadsStopped", false}};
  if (!text.empty()) {
    body["text"] = text;
    body["description"] = "Paused on a script error: " + text;
  }
  Event("stopped", body);
}

// A debugged callback failed: with the "errors" filter on, the script is
// parked on the error, its frames intact, before it is disabled.
bool DebugSession::OnFailed(lua_State* L, lua_State* coroutine) {
  if (!attached || !pauseOnErrors) return false;
  Debugged* d = ByState(L);
  if (d == nullptr || !d->script->Debug().debugged) return false;
  ScriptDebug& state = d->script->Debug();
  state.paused = true;
  state.pausedIn = coroutine;
  d->step = Step::kNone;
  d->stopped = true;
  // There is no line report to skip after an error, so Resume sets resumedLine to -1, and
  // StackTrace trusts the frame's own line when it has one.
  d->lineFromHook = false;
  d->inspector.Reset(d->script->State(), &d->guard);
  // Null for an error object that is neither a string nor a number, such as a table; the client is
  // then told its type instead.
  const char* message = lua_tostring(coroutine, -1);
  d->topLine = message != nullptr ? FailedLine(coroutine, message) : 0;
  Announce(*d, "exception", message != nullptr ? message : std::string("(error object is a ") + luaL_typename(coroutine, -1) + " value)");
  return true;
}

// --- running on -----------------------------------------------------------

void DebugSession::Resume(Debugged& d, Step step) {
  ScriptDebug& state = d.script->Debug();
  lua_State* thread = state.pausedIn;
  d.step = step;
  d.stepThread = thread;
  d.stepDepth = thread != nullptr ? Depth(thread) : 0;
  d.resumedThread = thread;
  d.resumedLine = d.lineFromHook ? d.stoppedLine : -1;
  d.stopped = false;
  EndCoroutineThread(d);
  d.inspector.Reset(d.script->State(), &d.guard);
  state.paused = false;
  state.pausedIn = nullptr;
  // Last, because NeedsHook looks at the step set above: a step needs the hook even with no
  // breakpoints, and a plain continue may drop it.
  UpdateHook(d);
}

void DebugSession::EndCoroutineThread(Debugged& d) {
  if (d.coroutineThreadId == 0) return;
  Event("thread", {{"reason", "exited"}, {"threadId", d.coroutineThreadId}});
  d.coroutineThreadId = 0;
}

// Scripts that are running are left out, so a step still under way in one of them is not
// cancelled.
void DebugSession::ContinueAll() {
  for (auto& d : debugged) {
    if (d->script->Debug().paused) Resume(*d, Step::kNone);
  }
}

namespace {
struct StepRequest {
  const char* command;
  int step;
};
}  // namespace

// Unlike the step requests, this accepts a thread that is not paused. The pause ends for this
// script alone, as the answer says.
void DebugSession::Continue(const json& request, const json& arguments) {
  Debugged* d = ByThread(arguments);
  if (d == nullptr) return Refuse(request, "no such thread");
  Resume(*d, Step::kNone);
  Respond(request, {{"allThreadsContinued", false}});
}

void DebugSession::Next(const json& request, const json& arguments) {
  Debugged* d = ByThread(arguments);
  if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the thread is not paused");
  Resume(*d, Step::kOver);
  Respond(request);
}

void DebugSession::StepIn(const json& request, const json& arguments) {
  Debugged* d = ByThread(arguments);
  if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the thread is not paused");
  Resume(*d, Step::kIn);
  Respond(request);
}

void DebugSession::StepOut(const json& request, const json& arguments) {
  Debugged* d = ByThread(arguments);
  if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the thread is not paused");
  Resume(*d, Step::kOut);
  Respond(request);
}

void DebugSession::Pause(const json& request, const json& arguments) {
  Debugged* d = ByThread(arguments);
  if (d == nullptr) return Refuse(request, "no such thread");
  // The script is stopped later, by ShouldStop at its next line that can park. UpdateHook makes
  // sure there is a hook to notice. If it is already paused the flag is not set, or the script
  // would stop again right after being continued.
  if (!d->script->Debug().paused) {
    d->pauseRequested = true;
    UpdateHook(*d);
  }
  Respond(request);
}

void DebugSession::Disconnect(const json& request, const json&) {
  Respond(request);
  LOG(INFO) << "Debugger client detached; every script goes on";
  Detach();
}

// --- what the client looks at ---------------------------------------------

void DebugSession::Threads(const json& request, const json&) {
  json threads = json::array();
  for (auto& d : debugged) {
    threads.push_back({{"id", d->threadId}, {"name", FileNameOf(d->path)}});
    if (d->coroutineThreadId != 0) {
      threads.push_back({{"id", d->coroutineThreadId}, {"name", FileNameOf(d->path) + " thread"}});
    }
  }
  Respond(request, {{"threads", threads}});
}

void DebugSession::StackTrace(const json& request, const json& arguments) {
  Debugged* d = ByThread(arguments);
  if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the thread is not paused");
  lua_State* thread = d->script->Debug().pausedIn;
  std::int64_t start = 0;
  std::int64_t levels = 0;
  Whole(arguments, "startFrame", start);
  Whole(arguments, "levels", levels);
  if (start < 0) start = 0;
  // Absent, zero or negative "levels" means as many as allowed.
  if (levels <= 0 || levels > kMaxFrames) levels = kMaxFrames;
  json frames = json::array();
  lua_Debug ar;
  int level = static_cast<int>(start);
  for (; level < kMaxFrames && lua_getstack(thread, level, &ar) && frames.size() < static_cast<std::size_t>(levels);
       ++level) {
    lua_getinfo(thread, "Snl", &ar);
    // After a park the yield has moved the top frame's position, so the line the hook saw is
    // shown. After an error topLine stands in just when the frame has no line left. Deeper frames
    // report their own.
    int line = level == 0 && (d->lineFromHook || ar.currentline <= 0) ? d->topLine : ar.currentline;
    json frame = {{"id", d->threadId * kFrameIdsPerThread + level}, {"line", line > 0 ? line : 0}, {"column", 0}};
    if (std::strcmp(ar.what, "C") == 0) {
      frame["name"] = std::string("[C] ") + (ar.name != nullptr ? ar.name : "?");
      frame["presentationHint"] = "label";
    } else {
      std::string name = FrameName(thread, level, ar, d->script->Debug());
      frame["name"] = name;
      if (ar.source != nullptr && ar.source[0] == '@') {
        std::string path = AbsolutePath(ar.source + 1);
        frame["source"] = {{"path", path}, {"name", FileNameOf(path)}};
      }
    }
    frames.push_back(frame);
  }
  // Goes on from the last level listed, so the client learns how many more frames it can ask for,
  // up to kMaxFrames.
  int total = level;
  while (total < kMaxFrames && lua_getstack(thread, total, &ar)) ++total;
  Respond(request, {{"stackFrames", frames}, {"totalFrames", total}});
}

void DebugSession::Scopes(const json& request, const json& arguments) {
  std::int64_t frameId = 0;
  if (!Whole(arguments, "frameId", frameId)) return Refuse(request, "scopes needs a frameId");
  // The frame id splits back into thread and level: 300002 is thread 3, level 2.
  json threadArgument = {{"threadId", frameId / kFrameIdsPerThread}};
  Debugged* d = ByThread(threadArgument);
  if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the thread is not paused");
  int level = static_cast<int>(frameId % kFrameIdsPerThread);
  lua_State* thread = d->script->Debug().pausedIn;
  // Three scopes are registered with the inspector, and their references are what Variables will
  // be asked for. Globals belong to no frame, so that scope has no thread or level. It is marked
  // expensive to keep a client from opening it unasked.
  VariableScope locals{VariableScope::Kind::kLocals, thread, level};
  VariableScope upvalues{VariableScope::Kind::kUpvalues, thread, level};
  VariableScope globals{VariableScope::Kind::kGlobals};
  json scopes = json::array({
      {{"name", "Locals"}, {"presentationHint", "locals"}, {"variablesReference", d->threadId * kFrameIdsPerThread + d->inspector.AddScope(locals)}, {"expensive", false}},
      {{"name", "Upvalues"}, {"variablesReference", d->threadId * kFrameIdsPerThread + d->inspector.AddScope(upvalues)}, {"expensive", false}},
      {{"name", "Globals"}, {"variablesReference", d->threadId * kFrameIdsPerThread + d->inspector.AddScope(globals)}, {"expensive", true}},
  });
  Respond(request, {{"scopes", scopes}});
}

namespace {
// References carry their script's thread, so that two paused scripts never
// share one.
void AddThreadToReferences(json& variables, int threadId, int perThread) {
  for (json& variable : variables) {
    // 0 means the value has nothing to open and must stay 0; with a thread number added it would
    // look like a reference.
    int reference = variable.value("variablesReference", 0);
    if (reference != 0) variable["variablesReference"] = threadId * perThread + reference;
  }
}
}  // namespace

void DebugSession::Variables(const json& request, const json& arguments) {
  std::int64_t reference = 0;
  if (!Whole(arguments, "variablesReference", reference) || reference <= 0) return Refuse(request, "no such variables");
  json threadArgument = {{"threadId", reference / kFrameIdsPerThread}};
  Debugged* d = ByThread(threadArgument);
  if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the thread is not paused");
  std::int64_t start = 0;
  std::int64_t count = 0;
  Whole(arguments, "start", start);
  Whole(arguments, "count", count);
  // Undoes the packing: 200007 asks the inspector of thread 2 for its reference 7. The references
  // that come back are packed again below.
  json variables = d->inspector.Variables(static_cast<int>(reference % kFrameIdsPerThread),
                                          static_cast<int>(start), static_cast<int>(count));
  AddThreadToReferences(variables, d->threadId, kFrameIdsPerThread);
  Respond(request, {{"variables", variables}});
}

void DebugSession::SetVariable(const json& request, const json& arguments) {
  std::int64_t reference = 0;
  if (!Whole(arguments, "variablesReference", reference) || reference <= 0) return Refuse(request, "no such variables");
  json threadArgument = {{"threadId", reference / kFrameIdsPerThread}};
  Debugged* d = ByThread(threadArgument);
  if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the thread is not paused");
  std::string name = Text(arguments, "name");
  std::string value = Text(arguments, "value");
  // Text gives an empty string for an oversized argument too, so that case is refused here and the
  // variable stays unchanged.
  if (name.empty() || value.empty()) return Refuse(request, "setVariable needs a name and a value");
  json result;
  std::string error;
  if (!d->inspector.SetVariable(static_cast<int>(reference % kFrameIdsPerThread), name, value, result, error)) {
    return Refuse(request, error);
  }
  // The new value may be a table that can be opened, so its reference needs the thread's part, as
  // in Variables.
  int inner = result.value("variablesReference", 0);
  if (inner != 0) result["variablesReference"] = d->threadId * kFrameIdsPerThread + inner;
  Respond(request, result);
}

// In a frame for watch, hover and the console; without one, in the state
// of the only debugged script or the one the console names first.
void DebugSession::Evaluate(const json& request, const json& arguments) {
  std::string expression = Text(arguments, "expression");
  if (expression.empty()) return Refuse(request, "nothing to evaluate");
  std::string context = Text(arguments, "context");
  // Just the console's input is evaluated with side effects on; watch, hover and any other context
  // pass false.
  bool sideEffects = context == "repl";
  std::int64_t frameId = -1;
  Debugged* d = nullptr;
  lua_State* thread = nullptr;
  int level = 0;
  if (Whole(arguments, "frameId", frameId) && frameId >= 0) {
    json threadArgument = {{"threadId", frameId / kFrameIdsPerThread}};
    d = ByThread(threadArgument);
    if (d == nullptr || !d->script->Debug().paused) return Refuse(request, "the frame's thread is not paused");
    thread = d->script->Debug().pausedIn;
    level = static_cast<int>(frameId % kFrameIdsPerThread);
  } else {
    for (auto& candidate : debugged) {
      // Takes the first script if none is paused. A paused one replaces it, and a later paused one
      // replaces that: with A running and B and C paused, C is used. The thread stays null, which
      // tells the inspector that there is no frame.
      if (candidate->script->Debug().paused || d == nullptr) d = candidate.get();
    }
    if (d == nullptr) return Refuse(request, "no script is debugged");
  }
  json result;
  std::string error;
  if (!d->inspector.Evaluate(thread, level, expression, sideEffects, result, error)) return Refuse(request, error);
  int inner = result.value("variablesReference", 0);
  if (inner != 0) result["variablesReference"] = d->threadId * kFrameIdsPerThread + inner;
  Respond(request, result);
}

// Lists the debugged scripts' own files; modules they load do not appear.
void DebugSession::LoadedSources(const json& request, const json&) {
  json sources = json::array();
  for (auto& d : debugged) sources.push_back({{"path", d->path}, {"name", FileNameOf(d->path)}});
  Respond(request, {{"sources", sources}});
}

// --- output -------------------------------------------------------------

void DebugSession::OnOutput(lua_State* L, const char* text, bool error) {
  if (!attached || text == nullptr) return;
  Debugged* d = ByState(MainStateOf(L));
  if (d == nullptr) return;
  json body = {{"category", error ? "stderr" : "stdout"}, {"output", std::string(text) + "\n"}};
  if (!error) {
    // Where the print came from, when the caller is a Lua function.
    lua_Debug ar;
    // Level 0 is the C function doing the print, so level 1 is its caller. If that is no code from
    // a file, the text goes out without a place.
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.source != nullptr && ar.source[0] == '@') {
      std::string path = AbsolutePath(ar.source + 1);
      body["source"] = {{"path", path}, {"name", FileNameOf(path)}};
      body["line"] = ar.currentline;
    }
  }
  Event("output", body);
}
