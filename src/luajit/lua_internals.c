/* Reads a few fields of LuaJIT's own structures, with the layout taken from
   the headers of the LuaJIT that the plugin is built with, so that it cannot
   differ from the library's. */
#include <stddef.h>

#include "luajit/private_headers.h"
#include "lj_dispatch.h"
#include "lj_frame.h"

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

int ConvertsToPayload(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return 0;
  const GCudata* ud = (const GCudata*)lua_touserdata(L, index) - 1;
  return ud->udtype != UDTYPE_IO_FILE && ud->udtype != UDTYPE_BUFFER;
}

int JitCompilerOn(lua_State* L) { return (L2J(L)->flags & JIT_F_ON) != 0; }

int FfiOpened(lua_State* L) { return mref(G(L)->ctype_state, void) != NULL; }

int PushPlainFunctionField(lua_State* L, int tableIndex, int keyIndex) {
  const TValue* table = L->base + (tableIndex - 1);
  const TValue* key = L->base + (keyIndex - 1);
  if (tableIndex < 1 || keyIndex < 1 || table >= L->top || key >= L->top) return kFieldNotRead;
  if (!tvistab(table) || !tvisstr(key)) return kFieldNotRead;
  GCtab* t = tabV(table);
  if (gcref(t->metatable) != NULL || L->top + 1 >= tvref(L->maxstack)) return kFieldNotRead;
  /* As lj_tab_getstr: a string key lives only in the hash part. */
  const GCstr* name = strV(key);
  const Node* node = hashstr(t, name);
  do {
    if (tvisstr(&node->key) && strV(&node->key) == name) {
      if (!tvisfunc(&node->val)) return kFieldNoFunction;
      copyTV(L, L->top, &node->val);
      L->top++;
      return kFieldPushed;
    }
  } while ((node = nextnode(node)) != NULL);
  return kFieldNoFunction;
}

int CanYieldFromHook(lua_State* L) { return cframe_canyield(L->cframe) != 0; }

lua_State* MainStateOf(lua_State* L) { return mainthread(G(L)); }
