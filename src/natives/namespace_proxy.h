// The namespace globals: one proxy table per state stands for whichever
// namespace was named last and one callable method table for whichever native
// was looked up last, each remembered per nesting depth of the expression.
#pragma once

#include <lua.hpp>

// Creates the proxy, the method and namespace stacks and the global table's
// metatable; returns the registry reference of the proxy.
int OpenNamespaceProxies(lua_State* L);
