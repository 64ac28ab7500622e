// The process-wide objects that the plugin's entry defines, made here for the
// fuzz targets that link the plugin's modules without the entry.
#include "core/logging.h"
#include "natives/native_db.h"
#include "natives/native_names.h"
#include "natives/native_state.h"

INITIALIZE_EASYLOGGINGPP
NativeStateMap NativeStates;
// Never on disk: the fuzz targets build their records by hand.
class NativeDB NativeDB("/nonexistent-tarvik-fuzz-folder/Natives.json");
NativeNameBook NativeNames("/nonexistent-tarvik-fuzz-folder/NativeNames.json");
