// The Lua __index of the object metatable, which reads a vector's x, y and z
// through the FFI: LuaJIT compiles it into the script's own trace, where a C
// __index would be a call the compiler cannot follow. Everything else is
// passed on to the C __index, so results and errors stay the C function's.
// While the compiler is off (the FFI is slow when interpreted) the metatable
// holds the C __index again: switching the compiler off through jit.off puts
// it back, and the C __index puts the Lua one back at its first vector read
// with the compiler on.
#include "natives/vector_index.h"

#include "luajit/lua_internals.h"
#include "natives/native_object.h"
#include "natives/native_state.h"

namespace {

// Receives the captured functions, the C __index, the function that puts the
// C __index back and the layout; returns the __index and the maker of the
// wrapper of jit.off. Only the first character of the key counts
// ("xylophone" reads x).
// The object must be a full userdata with the very metatable, of the known
// shape, before anything beyond its header is read.
const char kVectorIndexSource[] = R"lua(
local cast, typeof, type, byte, getmetatable, index, useCIndex, layout = ...
local refs = typeof(layout.refType .. " const *")
local sizes = typeof("const uint32_t *")
local int32s = typeof("const int32_t *")
local bytes = typeof("const uint8_t *")
local floats = typeof("const float *")
local addresses = typeof("const float * const *")
local metatable = cast(layout.refType, layout.metatable)
local hidden = layout.hidden
local metatableSlot, lengthSlot = layout.metatableSlot, layout.lengthSlot
local typeSlot, flagOffset, countSlot = layout.typeSlot, layout.flagOffset, layout.countSlot
local dataFloat, dataAddress = layout.dataFloat, layout.dataAddress
local vector3, ownedLength, pointerLength = layout.vector3, layout.ownedLength, layout.pointerLength
local components = {[88] = 0, [120] = 0, [89] = 2, [121] = 2, [90] = 4, [122] = 4}

local function component(object, key)
  local offset = components[byte(key)]
  -- A userdata converts to the address of its payload; only an io file,
  -- which converts to its FILE pointer, may give null.
  if not offset or cast(bytes, object) == nil then return nil end
  if cast(refs, object)[metatableSlot] ~= metatable then return nil end
  -- A header and one word: the least that any object holds.
  local length = cast(sizes, object)[lengthSlot]
  if length < pointerLength or cast(int32s, object)[typeSlot] ~= vector3 then return nil end
  local flag = cast(bytes, object)[flagOffset]
  local count = cast(int32s, object)[countSlot]
  if flag == 0 and length >= ownedLength and count >= 1 then
    return cast(floats, object)[dataFloat + offset]
  end
  if flag == 1 and (count == -1 or count >= 1) then
    local address = cast(addresses, object)[dataAddress]
    if address ~= nil then return address[offset] end
  end
  return nil
end

return function(object, key)
  if type(key) == "string" and type(object) == "userdata" and getmetatable(object) == hidden then
    local value = component(object, key)
    if value then return value end
  end
  return index(object, key)
end, function(off)
  return function(...)
    if (...) == nil then useCIndex() end
    return off(...)
  end
end
)lua";

// Upvalues of the function that puts the C __index back.
constexpr int kMetatableUpvalue = lua_upvalueindex(1);
constexpr int kCIndexUpvalue = lua_upvalueindex(2);

int UseCIndex(lua_State* L) {
  lua_pushliteral(L, "__index");
  lua_pushvalue(L, kCIndexUpvalue);
  lua_rawset(L, kMetatableUpvalue);
  return 0;
}

// The state's ffi module: opened here when the state has none yet, else the
// loaded one when it holds the real functions. False when neither.
bool PushFfi(lua_State* L) {
  if (!FfiOpened(L)) {
    lua_pushcfunction(L, luaopen_ffi);
    if (lua_pcall(L, 0, 1, 0) == 0 && lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
  }
  return PushLoadedFfi(L);
}

void SetField(lua_State* L, const char* name, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, name);
}

// The layout table of the chunk: where the header fields lie.
void PushLayout(lua_State* L, int metatable) {
  UserdataLayout userdata = GetUserdataLayout();
  ObjectLayout object = GetObjectLayout();
  lua_createtable(L, 0, 14);
  lua_pushstring(L, userdata.metatableBytes == 8 ? "uint64_t" : "uint32_t");
  lua_setfield(L, -2, "refType");
  lua_pushlightuserdata(L, const_cast<void*>(lua_topointer(L, metatable)));
  lua_setfield(L, -2, "metatable");
  lua_getfield(L, metatable, "__metatable");
  lua_setfield(L, -2, "hidden");
  SetField(L, "metatableSlot", userdata.metatableOffset / userdata.metatableBytes);
  SetField(L, "lengthSlot", userdata.lengthOffset / 4);
  SetField(L, "typeSlot", object.typeOffset / 4);
  SetField(L, "flagOffset", object.pointerFlagOffset);
  SetField(L, "countSlot", object.countOffset / 4);
  SetField(L, "dataFloat", object.dataOffset / 4);
  SetField(L, "dataAddress", object.dataOffset / 8);
  SetField(L, "vector3", static_cast<int>(NativeType::Vector3));
  SetField(L, "ownedLength", object.dataOffset + 24);
  SetField(L, "pointerLength", object.dataOffset + 8);
}

// Replaces the jit table's off with the wrapper, which puts the C __index
// back when the whole compiler is switched off.
void WrapJitOff(lua_State* L, int wrapperMaker) {
  if (wrapperMaker < 0) wrapperMaker = lua_gettop(L) + wrapperMaker + 1;
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "jit");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  lua_pushliteral(L, "off");
  lua_rawget(L, -2);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 3);
    return;
  }
  lua_pushvalue(L, wrapperMaker);
  lua_insert(L, -2);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    lua_pop(L, 3);
    return;
  }
  lua_pushliteral(L, "off");
  lua_insert(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

}  // namespace

int InstallVectorIndex(lua_State* L, int metatable, int cIndex, int originals) {
  int base = lua_gettop(L);
  if (luaL_loadbuffer(L, kVectorIndexSource, sizeof kVectorIndexSource - 1, "=vector index") != 0 || !PushFfi(L)) {
    lua_settop(L, base);
    return 0;
  }
  int ffi = lua_gettop(L);
  lua_getfield(L, ffi, "cast");
  lua_getfield(L, ffi, "typeof");
  lua_remove(L, ffi);
  for (int entry : {kOriginalType, kOriginalByte, kOriginalGetmetatable}) lua_rawgeti(L, originals, entry);
  lua_pushvalue(L, cIndex);
  lua_pushvalue(L, metatable);
  lua_pushvalue(L, cIndex);
  lua_pushcclosure(L, UseCIndex, 2);
  PushLayout(L, metatable);
  if (lua_pcall(L, 8, 2, 0) != 0) {
    lua_settop(L, base);
    return 0;
  }
  WrapJitOff(L, -1);
  lua_pop(L, 1);
  UseLuaIndex(L, metatable, -1);
  return 1;
}

void UseLuaIndex(lua_State* L, int metatable, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  lua_pushliteral(L, "__index");
  lua_pushvalue(L, index);
  lua_rawset(L, metatable);
}
