// Native Lua modules find the interpreter's functions by name. On Windows a
// module links lua51.dll and the loader resolves it there. On Linux a module
// built the usual way leaves them undefined, to be found among the process's
// global symbols, which a plugin loaded with its symbols kept local never joins.
#pragma once

namespace platform {

#if defined(_WIN32)
inline bool ExportSymbolsOf(const void*) { return true; }
#else
// Makes the symbols of the loaded library that holds address visible to the
// libraries loaded after it. True when they are.
bool ExportSymbolsOf(const void* address);
#endif

}  // namespace platform
