// require's search for native modules in Tarvik\Libs\C\. On Windows the
// plugin brings its own: a module is loaded with its own folder searched
// first for the libraries it imports (a helper DLL beside it, mingw's C++
// runtime), and a library that still cannot be loaded is named in the
// error. Elsewhere LuaJIT's own loaders stay.
#pragma once

#include <lua.hpp>

#if defined(_WIN32)
// Replaces the C loaders of package.loaders (the package table on top of
// the stack, left there) by the plugin's.
void InstallNativeModuleLoaders(lua_State* L);
#else
inline void InstallNativeModuleLoaders(lua_State*) {}
#endif
