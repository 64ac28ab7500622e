// Promotes an already loaded library to the process's global symbol scope,
// for native Lua modules that expect the interpreter's functions there.
#include "platform/native_modules.h"

#include <dlfcn.h>

namespace platform {

bool ExportSymbolsOf(const void* address) {
  Dl_info library{};
  if (dladdr(address, &library) == 0 || library.dli_fname == nullptr) return false;
  // Opening it again with RTLD_GLOBAL adds it to the global scope, where it
  // stays until it is unloaded; this reference is not needed beyond that.
  void* handle = dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace platform
