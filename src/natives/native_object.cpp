// The NativeObject block, its four constructors and the weak caches through
// which handle and element objects are shared, with the checks that other
// parts of the bridge use to take an object from the Lua stack.
#include "natives/native_object.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "luajit/lua_internals.h"
#include "luajit/objects_in_place.h"
#include "natives/native_state.h"

namespace {

// One 64-bit word: a handle's result slot, or the address a pointer holds.
constexpr std::size_t kWordArea = 8;
// An owned object's storage is at least one element of the largest type
// (Vector3), so that reading the first element of any compatible type, as
// comparisons, copies and vector arithmetic do, never leaves the object.
constexpr std::size_t kMinOwnedArea = 24;
constexpr std::size_t kVectorBytes = 24;


// Entries of an object's own environment table.
constexpr int kParentEntry = 1;
constexpr int kCacheEntry = 2;

// Registry key of the metatable shared by all cache tables.
const char kWeakValuesKey = 0;

void PushMetatable(lua_State* L, int metatable) {
  if (metatable == kMetatableByName) luaL_getmetatable(L, kNativeObjectMetatable);
  else lua_pushvalue(L, metatable);
}

// The block with its header set and its metatable; the caller fills the data area.
NativeObject* NewBlock(lua_State* L, NativeType type, bool isPointer, std::int32_t count, std::size_t area,
                       int metatable) {
  void* block = nullptr;
  if (metatable != kMetatableByName) block = NewUserdataWithMetatable(L, kObjectHeaderSize + area, metatable);
  if (block == nullptr) {
    block = lua_newuserdata(L, kObjectHeaderSize + area);
    PushMetatable(L, metatable);
    lua_setmetatable(L, -2);
  }
  auto* object = static_cast<NativeObject*>(block);
  object->type = type;
  object->isPointer = isPointer;
  object->ownEnvironment = 0;
  object->count = count;
  return object;
}

NativeObject* NewObject(lua_State* L, NativeType type, bool isPointer, std::int32_t count, std::size_t area,
                        int metatable) {
  NativeObject* object = NewBlock(L, type, isPointer, count, area, metatable);
  std::memset(DataArea(object), 0, area);
  return object;
}

NativeObject* NewWordObject(lua_State* L, NativeType type, bool isPointer, std::int32_t count, std::uint64_t word,
                            int metatable) {
  NativeObject* object = NewBlock(L, type, isPointer, count, kWordArea, metatable);
  std::memcpy(DataArea(object), &word, sizeof word);
  return object;
}

bool HoldsWord(NativeObject* object, std::uint64_t word) {
  return std::memcmp(DataArea(object), &word, sizeof word) == 0;
}

// The cache key of a handle: type and 32-bit handle in one number, exact in a
// double (the type takes the bits above the handle's 32).
lua_Number HandleKey(NativeType type, std::int32_t handle) {
  auto typeBits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(type) & 0xFFu) << 32;
  return static_cast<lua_Number>(typeBits | static_cast<std::uint32_t>(handle));
}

// Pushes the element cache of the object at index (absolute), creating its
// environment table and the cache on first use.
void PushElementCache(lua_State* L, int index, NativeObject* object) {
  if (object->ownEnvironment == 0) {
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, -1);
    lua_setfenv(L, index);
    object->ownEnvironment = 1;
  } else {
    lua_getfenv(L, index);
  }
  lua_rawgeti(L, -1, kCacheEntry);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    PushCacheTable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, kCacheEntry);
  }
  lua_remove(L, -2);
}

// Reads an object's shape field by field: a userdata that was given the
// metatable by other means may hold anything, or be too small for a header.
bool ShapedLikeAnObject(const NativeObject* object, std::size_t size) {
  if (size < kObjectHeaderSize + kWordArea) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(object);
  unsigned char pointerFlag = bytes[offsetof(NativeObject, isPointer)];
  std::int32_t type;
  std::memcpy(&type, bytes + offsetof(NativeObject, type), sizeof type);
  if (pointerFlag > 1 || type < -1 || type >= kNativeTypeCount - 1) return false;
  if (pointerFlag == 1) return object->count == -1 || object->count >= 1;
  if (object->count < 1) return false;
  auto held = static_cast<std::uint64_t>(object->count) * static_cast<std::uint64_t>(ElementSize(object->type));
  return held <= size - kObjectHeaderSize;
}

// ToNativeObject through the API, for a metatable looked up by name and for
// indices that only the API resolves.
NativeObject* ToNativeObjectByApi(lua_State* L, int index, int metatable) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  bool isNativeObject;
  if (metatable == kMetatableByName) {
    luaL_getmetatable(L, kNativeObjectMetatable);
    isNativeObject = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
  } else {
    isNativeObject = lua_rawequal(L, -1, metatable) != 0;
    lua_pop(L, 1);
  }
  if (!isNativeObject) return nullptr;
  auto* object = static_cast<NativeObject*>(lua_touserdata(L, index));
  return ShapedLikeAnObject(object, lua_objlen(L, index)) ? object : nullptr;
}

}  // namespace

void PushCacheTable(lua_State* L) {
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
}

ObjectLayout GetObjectLayout() {
  return ObjectLayout{static_cast<int>(offsetof(NativeObject, type)), static_cast<int>(offsetof(NativeObject, isPointer)),
                      static_cast<int>(offsetof(NativeObject, count)), static_cast<int>(kObjectHeaderSize)};
}

std::int32_t ElementSize(NativeType type) {
  if (type == NativeType::Any) return 4;
  return GetTypeInfo(type).size;
}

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

NativeObject* PushOwnedObject(lua_State* L, NativeType type, const void* source, std::int32_t count, int metatable) {
  std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(ElementSize(type));
  std::size_t area = std::max(bytes, kMinOwnedArea);
  if (source == nullptr || bytes == 0) return NewObject(L, type, false, count, area, metatable);
  NativeObject* object = NewBlock(L, type, false, count, area, metatable);
  std::memcpy(DataArea(object), source, bytes);
  std::memset(DataArea(object) + bytes, 0, area - bytes);
  return object;
}

NativeObject* PushOwnedVector(lua_State* L, const void* source, int metatable) {
  static_assert(kMinOwnedArea == kVectorBytes, "a vector fills the smallest owned area");
  NativeObject* object = NewBlock(L, NativeType::Vector3, false, 1, kVectorBytes, metatable);
  std::memcpy(DataArea(object), source, kVectorBytes);
  return object;
}

NativeObject* PushPointerObject(lua_State* L, NativeType type, std::uint64_t address, std::int32_t count,
                                int metatable) {
  return NewWordObject(L, type, true, count, address, metatable);
}

NativeObject* PushHandleObject(lua_State* L, NativeType type, std::int32_t handle, int metatable, int cache) {
  // As in an argument slot, the handle sits in the low half of a zeroed word.
  std::uint64_t word = static_cast<std::uint32_t>(handle);
  lua_Number key = HandleKey(type, handle);
  auto* cached = static_cast<NativeObject*>(PushNumberKeyedUserdata(L, cache, key));
  // A handle object's storage can be written (element assignment, a pointer
  // parameter): only an object that still holds the handle stands for it.
  if (cached != nullptr && HoldsWord(cached, word)) return cached;
  if (cached != nullptr) lua_pop(L, 1);
  NativeObject* object = NewWordObject(L, type, false, 1, word, metatable);
  lua_pushnumber(L, key);
  lua_pushvalue(L, -2);
  lua_rawset(L, cache);
  return object;
}

NativeObject* PushElementObject(lua_State* L, int parent, std::int32_t index, void* address, int metatable) {
  if (parent < 0) parent = lua_gettop(L) + parent + 1;
  auto* owner = static_cast<NativeObject*>(lua_touserdata(L, parent));
  PushElementCache(L, parent, owner);
  lua_rawgeti(L, -1, index);
  if (!lua_isnil(L, -1)) {
    lua_remove(L, -2);
    return static_cast<NativeObject*>(lua_touserdata(L, -1));
  }
  lua_pop(L, 1);
  auto word = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
  NativeObject* element = NewWordObject(L, owner->type, true, 1, word, metatable);
  // The element points into its parent's storage: its environment holds the
  // parent, so the parent lives at least as long as the element.
  lua_createtable(L, 2, 0);
  lua_pushvalue(L, parent);
  lua_rawseti(L, -2, kParentEntry);
  lua_setfenv(L, -2);
  element->ownEnvironment = 1;
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, index);
  lua_remove(L, -2);
  return element;
}

NativeObject* ToNativeObject(lua_State* L, int index, int metatable) {
  if (metatable == kMetatableByName) return ToNativeObjectByApi(L, index, metatable);
  void* payload = nullptr;
  std::size_t size = 0;
  int found = UserdataWithMetatable(L, index, metatable, payload, size);
  if (found < 0) return ToNativeObjectByApi(L, index, metatable);
  auto* object = static_cast<NativeObject*>(payload);
  return found == 1 && ShapedLikeAnObject(object, size) ? object : nullptr;
}

NativeObject* CheckObjectArgument(lua_State* L, int argument, int metatable) {
  NativeObject* object = ToNativeObject(L, argument, metatable);
  if (object == nullptr) luaL_typerror(L, argument, kNativeObjectMetatable);
  return object;
}

NativeObject* CheckNativeObject(lua_State* L, int argument, NativeType expected, int metatable) {
  NativeObject* object = CheckObjectArgument(L, argument, metatable);
  if (!TypesCompatible(object->type, expected)) {
    const char* message =
        lua_pushfstring(L, "%s expected, got %s", GetTypeInfo(expected).name, GetTypeInfo(object->type).name);
    luaL_argerror(L, argument, message);
  }
  return object;
}
