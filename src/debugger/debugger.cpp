// The debugger's start, pump and stop (debugger.h).
#include "debugger/debugger.h"

#include <cstdlib>

#include "core/logging.h"
#include "core/settings_store.h"
#include "debugger/debug_server.h"
#include "debugger/debug_session.h"
#include "debugger/session_file.h"
#include "runtime/script_debug.h"

#if defined(_WIN32)
#include "platform/win32.h"
#endif

namespace {

// Ties the server, the session and the session file to one setting, and passes the scripts' events
// to the session. StartDebugger makes the first decision; PumpDebugger looks again every 60 frames
// and pumps the session. Server and Session are created on first use and kept through Stop, so a
// later Start uses them again; the script hooks stay set as well.
constexpr int kDefaultPort = 4711;
// How often, in frames, the pump looks whether the setting changed.
constexpr int kSettingCheckFrames = 60;

DebugServer* Server = nullptr;
DebugSession* Session = nullptr;
bool Forced = false;
int FramesToSettingCheck = kSettingCheckFrames;
// What the setting said at the last look: the server starts and stops when
// it changes, so that a port in use is told once.
bool LastWanted = false;

void ScriptGone(LuaScript* script) {
  if (Session != nullptr) Session->OnGone(script);
}

void ScriptOutput(lua_State* L, const char* text, bool error) {
  if (Session != nullptr) Session->OnOutput(L, text, error);
}

bool ScriptFailed(lua_State* L, lua_State* coroutine) {
  return Session != nullptr && Session->OnFailed(L, coroutine);
}

bool Start() {
  std::int32_t port = Settings.GetInt("debugger_port", kDefaultPort);
  std::string token = MakeSessionToken();
  if (token.empty()) {
    LOG(WARNING) << "Debugger: the system gave no random token; no debugger server";
    return false;
  }
  if (Server == nullptr) Server = new DebugServer;
  if (!Server->Start(static_cast<std::uint16_t>(port), token)) return false;
  // Written only once the server has started on that port; a failed write stops the server again.
  if (!WriteSessionFile(static_cast<std::uint16_t>(port), token)) {
    LOG(WARNING) << "Debugger: " << kSessionFile << " cannot be written; no debugger server";
    Server->Stop();
    return false;
  }
  if (Session == nullptr) Session = new DebugSession(*Server);
  DebuggedScriptGone = ScriptGone;
  DebuggedScriptOutput = ScriptOutput;
  DebuggedScriptFailed = ScriptFailed;
  return true;
}

void Stop() {
  // End comes before Server->Stop, since its last event needs a running server.
  if (Session != nullptr) Session->End();
  // A second Stop finds nothing running and leaves the session file alone.
  if (Server != nullptr && Server->Running()) {
    Server->Stop();
    RemoveSessionFile();
    LOG(INFO) << "Debugger stopped";
  }
}

}  // namespace

bool DebuggerForcedByHost() {
#if defined(_WIN32)
  char value[8] = {};
  DWORD length = GetEnvironmentVariableA("TARVIK_DEBUGGER", value, sizeof value);
  // The length leaves out the final zero when the value fits: "1" gives 1, "10" gives 2, a missing
  // variable 0.
  return length == 1 && value[0] == '1';
#else
  const char* value = std::getenv("TARVIK_DEBUGGER");
  return value != nullptr && value[0] == '1' && value[1] == '\0';
#endif
}

void StartDebugger(bool forced) {
  Forced = forced;
  LastWanted = forced || Settings.GetBool("debugger", false);
  if (LastWanted) Start();
  Settings.GetInt("debugger_port", kDefaultPort);
}

// The Settings page's row takes effect within a second.
void PumpDebugger() {
  if (--FramesToSettingCheck <= 0) {
    FramesToSettingCheck = kSettingCheckFrames;
    bool wanted = Forced || Settings.GetBool("debugger", false);
    if (wanted != LastWanted) {
      // Stored before Start is tried, so a failed start is not repeated until the setting goes off
      // and on again.
      LastWanted = wanted;
      if (wanted) Start();
      else Stop();
    }
  }
  if (Session != nullptr) Session->Pump();
}

void StopDebugger() { Stop(); }

void AbandonDebugger() {
  if (Server != nullptr) Server->Abandon();
}
