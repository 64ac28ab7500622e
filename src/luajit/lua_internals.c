/* Reads a few fields of LuaJIT's own structures, with the layout taken from
   the headers of the LuaJIT that the plugin is built with, so that it cannot
   differ from the library's. */
#include <stddef.h>

#include "luajit/private_headers.h"
#include "lj_dispatch.h"

#include "luajit/lua_internals.h"

/* Compiled against the patched tree the library is built from: the patch
   adds this field to jit_State, which moves the fields after it. */
typedef char PatchedJitState[sizeof(((jit_State*)0)->setupend) > 0 ? 1 : -1];

UserdataLayout GetUserdataLayout(void) {
  UserdataLayout layout;
  layout.metatableOffset = (int)offsetof(GCudata, metatable) - (int)sizeof(GCudata);
  layout.metatableBytes = (int)sizeof(GCRef);
  layout.lengthOffset = (int)offsetof(GCudata, len) - (int)sizeof(GCudata);
  return layout;
}

int JitCompilerOn(lua_State* L) { return (L2J(L)->flags & JIT_F_ON) != 0; }

int FfiOpened(lua_State* L) { return mref(G(L)->ctype_state, void) != NULL; }
