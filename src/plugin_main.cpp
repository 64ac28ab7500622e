// The plugin's entry: the process-wide objects (defined here, in one
// translation unit, so that they are constructed in this order), DllMain, the
// script thread's start-up and frame loop, and the shutdown.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/lua_console.h"
#include "core/host_api.h"
#include "core/console_protection.h"
#include "core/key_states.h"
#include "core/logging.h"
#include "core/log_start_records.h"
#include "core/precise_clock.h"
#include "core/settings_store.h"
#include "debugger/debugger.h"
#include "definitions/definitions_folder.h"
#include "libs/misc.h"
#include "luajit/luajit_build_check.h"
#include "runtime/frame_pass.h"
#include "runtime/hang_guard.h"
#include "menu/menu_controller.h"
#include "menu/menu_natives.h"
#include "natives/native_db.h"
#include "natives/native_names.h"
#include "natives/native_state.h"
#include "core/writable_folder.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"
#include "runtime/script_error_notices.h"
#include "runtime/module_tarvik.h"
#include "runtime/script_events.h"
#include "runtime/script_profile.h"
#include "runtime/script_watch.h"
#include "runtime/script_registry.h"
#include "updates/background_checks.h"
#include "updates/update_errors.h"
#include "updates/plugin_version.h"
#include "updates/update_worker.h"
#include "updates/updates_controller.h"

// 1. The script registry.
ScriptRegistry Scripts;
// 2. The logging library's storage; the logger "default" exists from here on.
INITIALIZE_EASYLOGGINGPP
// 3. The native bridge's per-state map.
NativeStateMap NativeStates;
// 4. The native type table: constant data (natives/types.cpp), ready before
//    any of these objects is constructed.
// 5. The native database, holding only its path until start-up loads it.
class NativeDB NativeDB(paths::kNativesFile);
//    Beside it the names natives had in earlier databases, read when needed.
NativeNameBook NativeNames(paths::kNativeNamesFile);
// 6. The settings, read from disk at once; a missing file is written when the
//    plugin starts, not while the library loads.
SettingsStore Settings(paths::kSettingsFile, SettingsStore::MissingFile::kWriteLater);
// 7. The updates controller (libcurl waits for the first check) and the
//    texts of the update checks.
UpdatesController Updates;
const UpdateErrorTexts UpdateErrors;
// Beside these, constant data without a constructor: how long the scripts'
// OnTick calls took in each of the last frames.
TickTimes ScriptFrameTimes;

namespace {

// Set when start-up attached to or created a console.
int ConsoleOpened = 0;
// Set when the script thread started, and when a tool had the plugin write
// the editor definitions: a plugin loaded only for that has nothing to finish.
bool Started = false;
bool WroteDefinitionsOnRequest = false;

constexpr std::int32_t kDefaultMenuHotkey = 118;  // F7
// The key left of 1 (VK_OEM_3, ~ on US keyboards); F8 where that is the menu's.
constexpr std::int32_t kDefaultConsoleHotkey = 0xC0;
constexpr std::int32_t kSpareConsoleHotkey = 119;

// Made once the script thread starts; the keyboard thread reaches it
// through the handler below, so it is never destroyed, only shut down.
LuaConsole* Console = nullptr;
constexpr std::int32_t kDefaultScriptTimeLimitMs = 5000;
// A problem of the start stays on screen long enough to be read.
constexpr std::int32_t kStartProblemNoticeMs = 10000;

const char* const kPluginFolders[] = {paths::kPluginDir, paths::kScriptsDir, paths::kLibsDir,
                                      paths::kNativeLibsDir};

// The system's wording of an error code, without the line end Windows adds.
std::string SystemErrorText(DWORD error) {
  char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
  std::string code = "(error " + std::to_string(error) + ")";
  return length == 0 ? code : std::string(text, length) + " " + code;
}

// The plugin stays inert, and says why. The script thread that would read
// Log.conf never runs, so it is read here: a log file it names gets the record.
void ReportFolderFailure(const char* folder, DWORD error) {
  ConfigureLogging(paths::kLogConfigFile, paths::kDefaultLogConfigFile);
  LOG(ERROR) << "Failed to create the folder " << folder << ": " << SystemErrorText(error);
}

bool CreatePluginFolders() {
  for (const char* folder : kPluginFolders) {
    if (platform::CreateFolder(folder)) continue;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) continue;
    ReportFolderFailure(folder, error);
    return false;
  }
  return true;
}

// Every key message goes to the key states, and to the console while it is open.
void OnKeyMessage(DWORD key, WORD repeats, BYTE scanCode, BOOL isExtended, BOOL isWithAlt, BOOL wasDownBefore,
                  BOOL isUpNow) {
  OnKeyboardMessage(key, repeats, scanCode, isExtended, isWithAlt, wasDownBefore, isUpNow);
  LuaConsole* console = Console;
  if (console != nullptr) console->OnKeyMessage(key, scanCode, isUpNow != FALSE);
}

// The console's key; the menu's own hotkey is refused, as the menu's keys are
// by the setting's rule.
DWORD ConsoleHotkey() {
  std::int32_t menuKey = Settings.GetInt("menu_hotkey", kDefaultMenuHotkey);
  std::int32_t key = Settings.GetInt("console_hotkey", kDefaultConsoleHotkey);
  if (key != menuKey) return static_cast<DWORD>(key);
  std::int32_t fallback = menuKey == kDefaultConsoleHotkey ? kSpareConsoleHotkey : kDefaultConsoleHotkey;
  LOG(WARNING) << "Settings.json: console_hotkey " << key << " is the menu's hotkey: the console opens with "
               << fallback << " instead";
  return static_cast<DWORD>(fallback);
}

bool IsMenuHotkeyReleased() {
  return IsKeyJustUp(static_cast<DWORD>(Settings.GetInt("menu_hotkey", kDefaultMenuHotkey)), true);
}

// Reads Natives.json into memory and, when it loads, writes the editor
// definitions for it. A failure is reported and the plugin goes on: scripts
// still run, only natives are missing.
void ReadNativeDB() {
  KnownNames before = NamesBeforeReplacement();
  std::int32_t result = NativeDB.Load();
  if (result == 0) {
    RecordReplacement(before);
    UpdateEditorDefinitions(NativeDB);
    return;
  }
  LOG(ERROR) << "Failed to load .\\Tarvik\\Natives.json: " << result;
  if (!NativeDB.problemLogged) LOG(ERROR) << NativeDB.problem;
  PostMenuNotification("Tarvik: " + NativeDB.problem, kStartProblemNoticeMs);
}

// A Tarvik folder that cannot be written (a game under Program Files, say)
// leaves scripts running but keeps nothing: said once, in the log and on screen.
constexpr std::int32_t kUnwritableFolderNoticeMs = 10000;

bool ReportUnwritableFolder() {
  std::string problem;
  if (CanCreateFilesIn(paths::kPluginDir, problem)) return false;
  LOG(ERROR) << "The folder " << paths::kPluginDir << " cannot be written (" << problem
             << "): scripts run, but there is no log file, and settings, saved data, editor definitions and database "
                "updates are not kept. Move the game out of a protected folder such as Program Files, or give your "
                "account the right to write there";
  return true;
}

// Shown from here, on the script thread, whichever step disabled the script.
void ShowScriptErrorNotices(MenuController& menu) {
  std::vector<std::string> notices = TakeScriptErrorNotices();
  if (notices.empty() || !Settings.GetBool("notify_script_errors", true)) return;
  for (const std::string& text : notices) menu.ShowNotification(text, kScriptErrorNoticeMs);
}

// What ran, for a log attached to a bug report: the plugin's version and the
// game's, as the host reports it (with the build it stands for).
void LogVersions() {
  int hostVersion = getGameVersion();
  char build[32];
  std::snprintf(build, sizeof build, "%g", GameVersionFromHost(hostVersion));
  LogStartRecord("Tarvik " + std::string(kPluginVersion) + ", game version " + std::to_string(hostVersion) +
                 " (build " + (GameVersionFromHost(hostVersion) < 0 ? "unknown" : build) + ")");
}

void LogScriptCount() {
  std::size_t running = 0;
  for (auto& entry : Scripts) running += entry.second->IsEnabled() ? 1 : 0;
  LogStartRecord(std::to_string(Scripts.size()) + " scripts found, " + std::to_string(running) + " running");
}

// Both update checks, on the update worker: the scripts start in the first
// frame with the database on disk, and what the checks find arrives between
// later frames, a downloaded database replacing the one in memory.
void RunUpdateChecks(MenuController& menu) {
  LOG(DEBUG) << "Starting updates checker...";
  UpdateCheckCallbacks callbacks;
  callbacks.plugin = [&menu](bool newer, const std::string& message) {
    if (newer) {
      menu.ShowUpdateMenu(message);
    } else {
      LOG(DEBUG) << "Tarvik updater: " << message;
    }
  };
  callbacks.nativeDB = [](bool updated, const std::string& message) {
    if (!updated) {
      LOG(DEBUG) << "NativeDB updater: " << message;
      return;
    }
    LOG(INFO) << "NativeDB updated successfully";
    ReadNativeDB();
  };
  callbacks.finished = [] { LOG(DEBUG) << "Updates checker finished"; };
  StartUpdateChecks(std::move(callbacks));
}

// Loads the database unless something is loaded already.
void LoadNativeDB() {
  if (NativeDB.count != 0) return;
  ReadNativeDB();
}

void TickScripts() {
  // One reading of the clock per script: each OnTick starts at the reading
  // that ended the one before.
  // A profile whose 10 s are over ends before this frame's ticks.
  UpdateScriptProfile();
  std::int64_t started = PreciseTicks();
  std::int64_t clock = started;
  FramePass pass(clock, Scripts.size());
  for (auto& entry : Scripts) pass.Add(entry.second);
  pass.Finish();
  // The last script's end is the frame's: the walk past it is not worth a reading.
  ScriptFrameTimes.Add(clock - started);
}

// Another library in place of the plugin's own LuaJIT is refused: the player
// is told which file it is and what to do.
bool LuaJitIsTheOwnBuild() {
  LuaJitBuildCheck check = CheckLuaJitBuild();
  if (check.problem.empty()) return true;
  LOG(ERROR) << "The LuaJIT library " << check.file << " is not the one Tarvik was built with (" << check.problem
             << "): reinstall Tarvik's " << paths::kLuaJitLibrary << ". Tarvik runs no scripts until then.";
  // Drawn through natives alone, which need no LuaJIT: the player sees it
  // in the game, not only in the log.
  PostMenuNotification(std::string("Tarvik runs no scripts: the ") + paths::kLuaJitLibrary +
                           " it found is not its own (another mod's?): reinstall Tarvik's " + paths::kLuaJitLibrary + ".",
                       kStartProblemNoticeMs);
  return false;
}

// The game goes on without Tarvik: no menu, no state, no native call.
[[noreturn]] void StayInert() {
  for (;;) scriptWait(0);
}

}  // namespace

void TarvikMain() {
  Started = true;
  ConfigureLogging(paths::kLogConfigFile, paths::kDefaultLogConfigFile);
  if (OpenDebugConsole()) ConsoleOpened = 1;
  LOG(INFO) << "Logger initialized";
  LogVersions();
  bool folderUnwritable = ReportUnwritableFolder();
  // What the settings' load found, and a first write of a missing file,
  // waited for the logger's configuration.
  Settings.WriteIfMissing();
  Settings.ReportLoadProblems();
  // Before any state is made or any of LuaJIT's structures is read.
  if (!LuaJitIsTheOwnBuild()) StayInert();
  // The menu and its permanent pages live until the process ends.
  auto* menu = new MenuController;
  MenuBase* mainMenu = menu->CreateMainMenu();
  menu->SetPosition(static_cast<std::uint32_t>(Settings.GetInt("menu_position", 0)));
  if (folderUnwritable) {
    menu->ShowNotification(std::string("Tarvik cannot write in ") + paths::kPluginDir +
                               ": no log, settings or saved data are kept. Allow writing there",
                           kUnwritableFolderNoticeMs);
  }
  LOG(DEBUG) << "Tarvik menu initialized";
  Console = new LuaConsole(ConsoleHotkey(), paths::kConsoleHistoryFile, NativeDB);
  // Read once here so that the setting is in Settings.json for players to find.
  Settings.GetBool("notify_script_errors", true);
  // Before the first script runs: a chunk can hang as well as a callback.
  StartHangGuard(Settings.GetInt("script_time_limit_ms", kDefaultScriptTimeLimitMs));
  LoadNativeDB();
  LogStartRecord(std::to_string(NativeDB.count) + " natives loaded");
  // After the load, which thus reads the file as it was; a download replaces
  // it between later frames.
  if (Settings.GetBool("auto_updates", false)) RunUpdateChecks(*menu);
  FindScriptToCall = FindScript;
  TarvikScanScripts();
  LogScriptCount();
  StartDebugger(DebuggerForcedByHost());

  for (;;) {
    // Between frames: no script runs while a check's result is applied.
    DeliverUpdateResults();
    // While the console is open, the menu's keys type text: the menu waits.
    Console->Update();
    if (!Console->IsOpen()) {
      if (IsMenuHotkeyReleased()) {
        PlayMenuSound();
        if (menu->IsOpen()) {
          menu->CloseMenus(0);
        } else {
          menu->OpenMenu(mainMenu);
        }
      }
      menu->Update();
    }
    WatchScriptFiles();
    DeliverEvents(Scripts);
    PumpDebugger();
    TickScripts();
    ShowScriptErrorNotices(*menu);
    scriptWait(0);
  }
}

void TarvikFinish() {
  DropEvents();
  KeepProfileThroughShutdown();
  // A stalled request is cancelled, not waited out.
  StopUpdateWorker();
  // The client hears that the game ends; paused scripts go on to their OnStop.
  StopDebugger();
  // Its own state goes before the scripts' and the hang guard.
  if (Console != nullptr) Console->Shutdown();
  UnloadAllScripts();
  // After the last OnStop, which the guard watches too.
  StopHangGuard();
  Settings.Save();
  LOG(INFO) << "Tarvik stopped";
  CloseDebugConsoleStreams();
  ReleaseConsoleProtection();
  if (ConsoleOpened && !FreeConsole()) LOG(ERROR) << "Failed to free the console";
}

extern "C" TARVIK_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!CreatePluginFolders()) break;
      scriptRegister(module, TarvikMain);
      keyboardHandlerRegister(OnKeyMessage);
      break;
    case DLL_PROCESS_DETACH:
      // At process exit (reserved set) the system has ended every other
      // thread already, the watchdog's and the update worker's among them.
      if (reserved != nullptr) {
        AbandonHangGuard();
        AbandonUpdateWorker();
        AbandonDebugger();
      }
      scriptUnregister(module);
      keyboardHandlerUnregister(OnKeyMessage);
      if (Started || !WroteDefinitionsOnRequest) TarvikFinish();
      break;
    default:
      break;
  }
  return TRUE;
}

// For tools that write the editor definitions without the game (tarvik-host
// --write-definitions), which load the plugin and call this instead of
// running it: 0 when they were written, 1 when not. The line to show, what
// was written or why nothing was, goes into report (size bytes, terminated).
extern "C" TARVIK_EXPORT int TarvikWriteDefinitions(const char* folder, char* report, size_t size) {
  WroteDefinitionsOnRequest = true;
  std::string text;
  const char* failure = nullptr;
  try {
    if (folder == nullptr) failure = "no folder to write the definitions to";
    else if (!WriteDefinitionsFromGameFolder(folder, text)) failure = text.c_str();
  } catch (...) {
    // Nothing may leave the plugin; a text that needs no memory says so.
    failure = "the definitions could not be written";
  }
  const char* shown = failure != nullptr ? failure : text.c_str();
  if (report != nullptr && size > 0) {
    size_t length = std::min(std::strlen(shown), size - 1);
    std::memcpy(report, shown, length);
    report[length] = '\0';
  }
  return failure != nullptr ? 1 : 0;
}
