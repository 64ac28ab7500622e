// The process-wide objects that the plugin's entry defines, made here for the
// unit tests, which link the modules without the entry.
#include "core/settings_store.h"
#include "core/logging.h"
#include "luajit/luajit_build_check.h"
#include "natives/native_db.h"
#include "natives/native_names.h"
#include "natives/native_state.h"
#include "updates/update_errors.h"
#include "updates/updates_controller.h"

INITIALIZE_EASYLOGGINGPP
NativeStateMap NativeStates;
// Never on disk: the folder does not exist, so loading and saving fail quietly.
SettingsStore Settings("/nonexistent-tarvik-test-folder/Settings.json");
// Never on disk either: tests load databases of their own.
class NativeDB NativeDB("/nonexistent-tarvik-test-folder/Natives.json");
NativeNameBook NativeNames("/nonexistent-tarvik-test-folder/NativeNames.json");
// Loads libcurl when a test first runs a check, as the plugin does.
UpdatesController Updates;
const UpdateErrorTexts UpdateErrors;
// As the plugin's start does before any state is made: the LuaJIT library
// is checked, and its own functions (the hang guard's interrupt) are found.
const bool OwnLuaJitChecked = CheckLuaJitBuild().problem.empty();
