// The namespace globals: one read-only proxy table per namespace a script
// names, through which NS:NAME(...) reaches one C function per native.
#pragma once

#include <lua.hpp>

// Gives the global table the metatable that finds namespaces. bridge is the
// stack index of the gate, followed by the object metatable and the handle
// cache.
void OpenNamespaceProxies(lua_State* L, int bridge);
