// The shared arena of the scripts' states. The interpreter offers its
// allocator only through a state, so a small state without libraries, the
// keeper, owns the arena; the scripts' states allocate through a function of
// their own that forwards to it, so that closing one of them frees its
// memory into the arena rather than destroying the arena.
#include "state_arena.h"

#include <cstdio>

namespace {

struct Arena {
  lua_State* keeper = nullptr;
  lua_Alloc allocate = nullptr;
  void* data = nullptr;
  // The states made and not yet closed, those of their own arena included:
  // the shared arena lives while any of them does.
  int states = 0;
};

Arena Shared;

void* AllocateShared(void*, void* block, size_t oldSize, size_t newSize) {
  return Shared.allocate(Shared.data, block, oldSize, newSize);
}

// As luaL_newstate's states report an error raised outside a protected call.
int Panic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message != nullptr ? message : "?");
  return 0;
}

bool OpenArena() {
  if (Shared.keeper != nullptr) return true;
  Shared.keeper = luaL_newstate();
  if (Shared.keeper == nullptr) return false;
  Shared.allocate = lua_getallocf(Shared.keeper, &Shared.data);
  return true;
}

void CloseArenaWhenUnused() {
  if (Shared.states > 0 || Shared.keeper == nullptr) return;
  lua_close(Shared.keeper);
  Shared = Arena{};
}

lua_State* NewSharedState() {
  if (!OpenArena()) return nullptr;
  lua_State* L = lua_newstate(AllocateShared, nullptr);
  if (L != nullptr) lua_atpanic(L, Panic);
  return L;
}

}  // namespace

lua_State* NewScriptState() {
  lua_State* L = NewSharedState();
  if (L == nullptr) L = luaL_newstate();
  if (L != nullptr) ++Shared.states;
  CloseArenaWhenUnused();
  return L;
}

void CloseScriptState(lua_State* L) {
  lua_close(L);
  --Shared.states;
  CloseArenaWhenUnused();
}
