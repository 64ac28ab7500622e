// The shared arena of the scripts' states. The interpreter offers its
// allocator only through a state, so a small state without libraries, the
// keeper, owns the arena; the scripts' states allocate through a function of
// their own that forwards to it, so that closing one of them frees its
// memory into the arena rather than destroying the arena.
//
// That function also keeps the small blocks the states free, by size class,
// for the next request of the class. The arena's own free coalesces every
// block with its neighbours, which costs more than the rest of a short-lived
// object's life: a vector returned by each call of a native, say.
#include "runtime/state_arena.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// Requests up to kSmallLimit bytes are served in classes of kClassStep bytes,
// and the arena is always asked for the whole class, so that any block of a
// class can serve any request of it.
constexpr size_t kClassStep = 16;
constexpr size_t kSmallLimit = 256;
constexpr size_t kClassCount = kSmallLimit / kClassStep;
// What a class keeps at most; beyond it freed blocks go back to the arena.
// A script state's collector frees about as much per cycle as the state
// holds, so this covers the cycles of states of a few hundred kilobytes. Each
// class has a limit of its own, so that the blocks of one class (all those a
// closing state frees, say) never leave another without room.
constexpr size_t kMostKeptBytesPerClass = 256 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct Arena {
  lua_State* keeper = nullptr;
  lua_Alloc allocate = nullptr;
  void* data = nullptr;
  // The states made and not yet closed, those of their own arena included:
  // the shared arena lives while any of them does.
  int states = 0;
  FreeBlock* kept[kClassCount] = {};
  size_t keptBytes[kClassCount] = {};
  // True while a state closes: what it frees goes back to the arena.
  bool closing = false;
};

Arena Shared;

bool IsSmall(size_t size) { return size != 0 && size <= kSmallLimit; }

size_t ClassIndex(size_t size) { return (size - 1) / kClassStep; }

// The bytes the arena is asked for: the whole class of a small request.
size_t ArenaSize(size_t size) { return IsSmall(size) ? (ClassIndex(size) + 1) * kClassStep : size; }

void* FromArena(void* block, size_t oldSize, size_t newSize) {
  return Shared.allocate(Shared.data, block, ArenaSize(oldSize), ArenaSize(newSize));
}

// The block freed last of the class, else a new one from the arena.
void* TakeSmall(size_t size) {
  size_t index = ClassIndex(size);
  FreeBlock* block = Shared.kept[index];
  if (block == nullptr) return FromArena(nullptr, 0, size);
  Shared.kept[index] = block->next;
  Shared.keptBytes[index] -= ArenaSize(size);
  return block;
}

void GiveSmall(void* block, size_t size) {
  size_t index = ClassIndex(size);
  size_t bytes = ArenaSize(size);
  if (Shared.closing || Shared.keptBytes[index] + bytes > kMostKeptBytesPerClass) {
    FromArena(block, size, 0);
    return;
  }
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = Shared.kept[index];
  Shared.kept[index] = freed;
  Shared.keptBytes[index] += bytes;
}

// Gives every kept block back to the arena.
void ReturnKeptBlocks() {
  for (size_t index = 0; index < kClassCount; ++index) {
    size_t bytes = (index + 1) * kClassStep;
    while (FreeBlock* block = Shared.kept[index]) {
      Shared.kept[index] = block->next;
      Shared.allocate(Shared.data, block, bytes, 0);
    }
    Shared.keptBytes[index] = 0;
  }
}

// The states' allocator. The interpreter gives the size of every block it
// frees or resizes, the size it asked for, so a block's class needs no header.
void* AllocateShared(void*, void* block, size_t oldSize, size_t newSize) {
  if (block == nullptr) {
    if (newSize == 0) return nullptr;
    return IsSmall(newSize) ? TakeSmall(newSize) : FromArena(nullptr, 0, newSize);
  }
  if (newSize == 0) {
    if (IsSmall(oldSize)) GiveSmall(block, oldSize);
    else FromArena(block, oldSize, 0);
    return nullptr;
  }
  bool sameClass = IsSmall(oldSize) && IsSmall(newSize) && ClassIndex(oldSize) == ClassIndex(newSize);
  if (sameClass) return block;
  return FromArena(block, oldSize, newSize);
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
  // The kept blocks are the arena's and go with it.
  lua_close(Shared.keeper);
  Shared = Arena{};
}

lua_State* NewSharedState() {
  if (!OpenArena()) return nullptr;
  lua_State* L = lua_newstate(AllocateShared, nullptr);
  if (L != nullptr) lua_atpanic(L, Panic);
  return L;
}

// A state's own memory, from the C library, when the arena cannot be made.
// Not luaL_newstate's allocator: closing such a state destroys its arena
// without freeing the state's block, which CloseScriptState looks for.
void* AllocateOwn(void*, void* block, size_t, size_t newSize) {
  if (newSize == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, newSize);
}

lua_State* NewOwnState() {
  lua_State* L = lua_newstate(AllocateOwn, nullptr);
  if (L != nullptr) lua_atpanic(L, Panic);
  return L;
}

// The allocator of a closing state: the interpreter frees the state's own
// block (the main thread's address) last of all, after its finalizers and
// every object. One state closes at a time.
struct Closing {
  lua_State* L = nullptr;
  lua_Alloc allocate = nullptr;
  void* data = nullptr;
  void (*beforeFree)(lua_State*) = nullptr;
};

Closing ClosingState;

void* AllocateWhileClosing(void* ud, void* block, size_t oldSize, size_t newSize) {
  auto* closing = static_cast<Closing*>(ud);
  if (newSize == 0 && block == closing->L && closing->beforeFree != nullptr) {
    closing->beforeFree(closing->L);
    closing->beforeFree = nullptr;
  }
  return closing->allocate(closing->data, block, oldSize, newSize);
}

}  // namespace

lua_State* NewScriptState() {
  lua_State* L = NewSharedState();
  if (L == nullptr) L = NewOwnState();
  if (L != nullptr) ++Shared.states;
  CloseArenaWhenUnused();
  return L;
}

void CloseScriptState(lua_State* L, void (*beforeFree)(lua_State*)) {
  if (beforeFree != nullptr) {
    ClosingState.L = L;
    ClosingState.allocate = lua_getallocf(L, &ClosingState.data);
    ClosingState.beforeFree = beforeFree;
    lua_setallocf(L, AllocateWhileClosing, &ClosingState);
  }
  // A closing state frees all it holds at once, blocks spread over the
  // arena; kept, they would scatter the next state's objects over it.
  Shared.closing = true;
  lua_close(L);
  Shared.closing = false;
  // Had the block not come back through the allocator, the caller still
  // hears of the close.
  if (ClosingState.beforeFree != nullptr) ClosingState.beforeFree(L);
  ClosingState = Closing{};
  ReturnKeptBlocks();
  --Shared.states;
  CloseArenaWhenUnused();
}
