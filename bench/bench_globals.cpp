// The process-wide objects that the plugin's entry defines, made here for the
// suite, which links the plugin's modules without the entry (and without the
// updates controller, so that the suite's process never loads libcurl).
#include "core/logging.h"
#include "luajit/luajit_build_check.h"
#include "core/settings_store.h"
#include "natives/native_db.h"
#include "natives/native_names.h"
#include "natives/native_state.h"
#include "platform/paths.h"
#include "runtime/script_registry.h"

INITIALIZE_EASYLOGGINGPP
NativeStateMap NativeStates;
// The bench natives, in the suite's game folder.
class NativeDB NativeDB(paths::kNativesFile);
NativeNameBook NativeNames(paths::kNativeNamesFile);
// Read by scripts that declare keys; the suite's scripts leave it unsaved.
SettingsStore Settings(paths::kSettingsFile, SettingsStore::MissingFile::kWriteLater);
// Empty: the console's cases find no script through it.
ScriptRegistry Scripts;
TickTimes ScriptFrameTimes;
// As the plugin's start does before any state is made: the LuaJIT library
// is checked, and its own functions (the hang guard's interrupt) are found.
const bool OwnLuaJitChecked = CheckLuaJitBuild().problem.empty();
