// libFuzzer target for the Lua-facing native API: the input becomes a short
// Lua program over the module native and a set of hand-built natives, run in
// a fresh state. A Lua error is an answer; a crash or sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "fuzz_natives.h"
#include "lua_program.h"
#include "natives/module_native.h"
#include "natives/native_object.h"
#include "natives/native_state.h"

namespace {

// Every block comes from malloc, so that the address sanitizer sees reads past
// a userdata's end; a script that asks for more than this gets Lua's memory
// error instead of taking the fuzzer's memory.
constexpr std::size_t kHeapLimit = 64u << 20;

struct CappedHeap {
  std::size_t used = 0;
};

void* Allocate(void* context, void* block, std::size_t oldSize, std::size_t newSize) {
  auto* heap = static_cast<CappedHeap*>(context);
  if (block == nullptr) oldSize = 0;
  if (newSize == 0) {
    std::free(block);
    heap->used -= oldSize;
    return nullptr;
  }
  if (newSize > oldSize && heap->used + (newSize - oldSize) > kHeapLimit) return nullptr;
  void* moved = std::realloc(block, newSize);
  if (moved == nullptr) return nullptr;
  heap->used = heap->used - oldSize + newSize;
  return moved;
}

// Keeps the generated indices of pointer objects of unknown extent inside the
// harness memory; everything else gets the largest index a 32-bit count allows.
int FarIndex(lua_State* L) {
  NativeObject* object = ToNativeObject(L, 1);
  lua_pushnumber(L, object != nullptr && object->count == -1 ? 5 : 2147483647);
  return 1;
}

// The state as a script gets it, as far as the module native is concerned.
int SetUpState(lua_State* L) {
  luaL_openlibs(L);
  lua_pushcfunction(L, OpenNative);
  lua_pushliteral(L, "native");
  lua_call(L, 1, 1);
  lua_setglobal(L, "native");
  lua_register(L, "fz_far", FarIndex);
  return 0;
}

// With TARVIK_FUZZ_ERRORS set, every operation's Lua error goes to stderr,
// to see which answers the corpus reaches.
const char kShowErrors[] = R"lua(
local protected, write, unpack = pcall, io.stderr.write, unpack
pcall = function(...)
  local results = {protected(...)}
  if not results[1] then write(io.stderr, tostring(results[2]), "\n") end
  return unpack(results)
end
)lua";

void RunProgram(lua_State* L, const std::string& program) {
  if (std::getenv("TARVIK_FUZZ_ERRORS") != nullptr) luaL_dostring(L, kShowErrors);
  int loaded = luaL_loadbuffer(L, program.data(), program.size(), "=fuzz");
  if (loaded == LUA_ERRSYNTAX) {
    // The writer makes only valid programs: a syntax error is the harness's own fault.
    std::fprintf(stderr, "%s\n%s\n", lua_tostring(L, -1), program.c_str());
    std::abort();
  }
  if (loaded == 0) lua_pcall(L, 0, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallFuzzNatives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string program = WriteLuaProgram(data, size);
  if (std::getenv("TARVIK_FUZZ_SHOW") != nullptr) std::fprintf(stderr, "%s", program.c_str());
  ResetFuzzMemory();
  CappedHeap heap;
  lua_State* L = lua_newstate(Allocate, &heap);
  if (L == nullptr) return 0;
  if (lua_cpcall(L, SetUpState, nullptr) == 0) RunProgram(L, program);
  RemoveStateRefs(L);
  lua_close(L);
  if (heap.used != 0) std::abort();  // the state gave back every block
  return 0;
}
