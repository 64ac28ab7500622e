// The NativeObject block, its four constructors and the weak caches through
// which handle and element objects are shared, with the checks that other
// parts of the bridge use to take an object from the Lua stack.
#include "natives/native_object.h"

#include <algorithm>
#include <cstring>

#include "natives/native_state.h"

namespace {

constexpr std::size_t kHeaderSize = (sizeof(NativeObject) + 7) & ~std::size_t{7};
// One 64-bit word: a handle's result slot, or the address a pointer holds.
constexpr std::size_t kWordArea = 8;
// An owned object's storage is at least one element of the largest type
// (Vector3), so that reading the first element of any compatible type, as
// comparisons, copies and vector arithmetic do, never leaves the object.
constexpr std::size_t kMinOwnedArea = 24;

constexpr std::uint64_t kInvalidHandle = ~std::uint64_t{0};

// Registry key of the metatable shared by all cache tables.
const char kWeakValuesKey = 0;

NativeObject* NewObject(lua_State* L, NativeType type, bool isPointer, std::int32_t count, std::size_t area) {
  void* block = lua_newuserdata(L, kHeaderSize + area);
  auto* object = static_cast<NativeObject*>(block);
  object->type = type;
  object->isPointer = isPointer;
  object->elementCache = 0;
  object->count = count;
  std::memset(DataArea(object), 0, area);
  luaL_getmetatable(L, kNativeObjectMetatable);
  lua_setmetatable(L, -2);
  return object;
}

NativeObject* NewWordObject(lua_State* L, NativeType type, bool isPointer, std::int32_t count, std::uint64_t word) {
  NativeObject* object = NewObject(L, type, isPointer, count, kWordArea);
  std::memcpy(DataArea(object), &word, sizeof word);
  return object;
}

// Pushes the object cached for (type, key) in the cache table, or the one
// make() pushes, which then takes the key's slot (a new slot if it had none).
template <typename Make>
NativeObject* PushCached(lua_State* L, int cacheRef, NativeType type, std::uint64_t key, Make make) {
  NativeStateRefs& refs = GetStateRefs(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cacheRef);
  std::int32_t slot = refs.FindSlot(cacheRef, static_cast<std::int32_t>(type), key);
  if (slot > 0) {
    lua_rawgeti(L, -1, slot);
    if (!lua_isnil(L, -1)) {
      lua_remove(L, -2);
      return static_cast<NativeObject*>(lua_touserdata(L, -1));
    }
    lua_pop(L, 1);
  }
  NativeObject* object = make();
  if (slot == 0) slot = refs.NewSlot(cacheRef, static_cast<std::int32_t>(type), key);
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, slot);
  lua_remove(L, -2);
  return object;
}

}  // namespace

int NewCacheTable(lua_State* L) {
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kWeakValuesKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_pushlightuserdata(L, const_cast<char*>(&kWeakValuesKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setmetatable(L, -2);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

std::int32_t ElementSize(NativeType type) {
  if (type == NativeType::Any) return 4;
  return GetTypeInfo(type).size;
}

unsigned char* DataArea(NativeObject* object) { return reinterpret_cast<unsigned char*>(object) + kHeaderSize; }

unsigned char* DataAddress(NativeObject* object) {
  if (!object->isPointer) return DataArea(object);
  std::uint64_t address;
  std::memcpy(&address, DataArea(object), sizeof address);
  return reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(address));
}

unsigned char* CheckedDataAddress(lua_State* L, NativeObject* object) {
  unsigned char* address = DataAddress(object);
  if (address == nullptr) luaL_error(L, "attempt to access a null %s pointer", GetTypeInfo(object->type).name);
  return address;
}

NativeObject* PushOwnedObject(lua_State* L, NativeType type, const void* source, std::int32_t count) {
  std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(ElementSize(type));
  NativeObject* object = NewObject(L, type, false, count, std::max(bytes, kMinOwnedArea));
  if (source != nullptr && bytes > 0) std::memcpy(DataArea(object), source, bytes);
  return object;
}

NativeObject* PushPointerObject(lua_State* L, NativeType type, std::uint64_t address, std::int32_t count) {
  return NewWordObject(L, type, true, count, address);
}

NativeObject* PushHandleObject(lua_State* L, NativeType type, std::uint64_t value) {
  if (value == kInvalidHandle) luaL_error(L, "Invalid cache request");
  int cacheRef = GetStateRefs(L).stateCache;
  return PushCached(L, cacheRef, type, value, [&] { return NewWordObject(L, type, false, 1, value); });
}

NativeObject* PushElementObject(lua_State* L, int parent, std::int32_t index, void* address) {
  if (parent < 0) parent = lua_gettop(L) + parent + 1;
  auto* owner = static_cast<NativeObject*>(lua_touserdata(L, parent));
  if (owner->elementCache == 0) owner->elementCache = NewCacheTable(L);
  auto word = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
  return PushCached(L, owner->elementCache, owner->type, static_cast<std::uint64_t>(index), [&] {
    NativeObject* element = NewWordObject(L, owner->type, true, 1, word);
    // The element points into its parent's storage: its environment holds the
    // parent, so the parent lives at least as long as the element.
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, parent);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return element;
  });
}

NativeObject* ToNativeObject(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kNativeObjectMetatable);
  bool isNativeObject = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return isNativeObject ? static_cast<NativeObject*>(lua_touserdata(L, index)) : nullptr;
}

NativeObject* CheckNativeObject(lua_State* L, int argument, NativeType expected) {
  auto* object = static_cast<NativeObject*>(luaL_checkudata(L, argument, kNativeObjectMetatable));
  if (!TypesCompatible(object->type, expected)) {
    const char* message =
        lua_pushfstring(L, "%s expected, got %s", GetTypeInfo(expected).name, GetTypeInfo(object->type).name);
    luaL_argerror(L, argument, message);
  }
  return object;
}

std::int64_t CdataSize(lua_State* L, int index) {
  if (index < 0) index = lua_gettop(L) + index + 1;
  int sizeofRef = GetStateRefs(L).cdataSizeRef;
  if (sizeofRef == LUA_NOREF) return -1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, sizeofRef);
  lua_pushvalue(L, index);
  if (lua_pcall(L, 1, 1, 0) != 0 || lua_type(L, -1) != LUA_TNUMBER) {
    lua_pop(L, 1);
    return -1;
  }
  double size = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return size >= 0 && size < 9.0e18 ? static_cast<std::int64_t>(size) : -1;
}

const void* CheckCdataSource(lua_State* L, int argument, std::int64_t bytes) {
  std::int64_t size = CdataSize(L, argument);
  if (size < bytes) {
    const char* message = size < 0 ? lua_pushfstring(L, "cdata of unknown size, %d bytes needed", static_cast<int>(bytes))
                                   : lua_pushfstring(L, "cdata too small (%d bytes needed, got %d)",
                                                     static_cast<int>(bytes), static_cast<int>(size));
    luaL_argerror(L, argument, message);
  }
  return lua_topointer(L, argument);
}
