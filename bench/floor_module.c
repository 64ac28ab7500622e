/* The C floor: the binding a script author would write by hand for the bench
   natives, loaded by a script with require("tarvik_floor") from Tarvik/Libs/C/.
   Each function makes exactly the host calls the plugin makes for the same
   native (nativeInit, one nativePush64 per int, nativeCall) and converts the
   arguments and the int result the same way; nothing else. Its Vector3
   result is a userdata of the plugin's object size with a metatable, the
   least that a new vector object costs. */
#include <stdint.h>
#include <string.h>

#include <lauxlib.h>
#include <lua.h>

#include "bench_natives.h"

/* The host functions, as the host exports them. */
void nativeInit(uint64_t hash);
void nativePush64(uint64_t value);
uint64_t* nativeCall(void);

/* Called with method syntax, FLOOR:INT3(a, b, c): the arguments start at 2.
   An int goes as its low 32 bits, not sign-extended. */
static void push_ints(lua_State* L, int count) {
  int i;
  for (i = 0; i < count; ++i) nativePush64((uint32_t)luaL_checkinteger(L, 2 + i));
}

/* An int result is the whole 64-bit slot read as a signed integer. */
static int call_for_int(lua_State* L) {
  uint64_t* slot = nativeCall();
  lua_pushnumber(L, (lua_Number)(int64_t)*slot);
  return 1;
}

static int floor_int0(lua_State* L) {
  nativeInit(BENCH_INT0);
  return call_for_int(L);
}

static int floor_int3(lua_State* L) {
  nativeInit(BENCH_INT3);
  push_ints(L, 3);
  return call_for_int(L);
}

static int floor_int8(lua_State* L) {
  nativeInit(BENCH_INT8);
  push_ints(L, 8);
  return call_for_int(L);
}

/* The plugin's vector object: a 16-byte header and the 24-byte vector. */
#define FLOOR_OBJECT_HEADER 16
#define FLOOR_VECTOR_BYTES 24

/* The vector's metatable is the function's upvalue. */
static int floor_vec3(lua_State* L) {
  uint64_t* slot;
  unsigned char* object;
  nativeInit(BENCH_VEC3);
  push_ints(L, 3);
  slot = nativeCall();
  object = (unsigned char*)lua_newuserdata(L, FLOOR_OBJECT_HEADER + FLOOR_VECTOR_BYTES);
  memset(object, 0, FLOOR_OBJECT_HEADER);
  memcpy(object + FLOOR_OBJECT_HEADER, slot, FLOOR_VECTOR_BYTES);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setmetatable(L, -2);
  return 1;
}

/* A handle argument is the plugin's object, told as a hand-written binding
   tells its own userdata (by its metatable's registry name), whose data word
   holds the handle. */
static int floor_pedarg3(lua_State* L) {
  const unsigned char* object = (const unsigned char*)luaL_checkudata(L, 2, "NativeObject");
  uint64_t word;
  memcpy(&word, object + FLOOR_OBJECT_HEADER, sizeof word);
  nativeInit(BENCH_PEDARG3);
  nativePush64(word);
  nativePush64((uint32_t)luaL_checkinteger(L, 3));
  nativePush64((uint32_t)luaL_checkinteger(L, 4));
  return call_for_int(L);
}

static const luaL_Reg floor_functions[] = {
    {"INT0", floor_int0},
    {"INT3", floor_int3},
    {"INT8", floor_int8},
    {"PEDARG3", floor_pedarg3},
    {NULL, NULL},
};

__attribute__((visibility("default"))) int luaopen_tarvik_floor(lua_State* L) {
  lua_newtable(L);
  luaL_register(L, NULL, floor_functions);
  lua_newtable(L);
  lua_pushcclosure(L, floor_vec3, 1);
  lua_setfield(L, -2, "VEC3");
  return 1;
}
