// The metatable "NativeObject": element and component access, printing,
// comparison, vector arithmetic and the data address; and the opening of a
// state's object machinery (metatable, handle cache, cdata sizes, the last
// made when a cdata value first needs its size).
#include <cstdio>
#include <cstring>

#include "luajit/lua_internals.h"
#include "luajit/stack_numbers.h"
#include "natives/native_object.h"
#include "natives/native_state.h"
#include "natives/number_conversion.h"
#include "natives/vector_index.h"

namespace {

constexpr int kNoComponent = -1;

// Every function of the metatable has the metatable as its upvalue.
constexpr int kMetatable = lua_upvalueindex(1);
// __index has a second: nil until the Lua __index is made, then the Lua
// __index (false when it could not be made).
constexpr int kLuaIndex = lua_upvalueindex(2);

NativeObject* CheckObject(lua_State* L, int argument) { return CheckObjectArgument(L, argument, kMetatable); }

const char* TypeName(NativeType type) { return GetTypeInfo(type).name; }

// Offset of the vector component that the key's first character names.
int ComponentOffset(const char* key) {
  switch (key[0]) {
    case 'x': case 'X': return 0;
    case 'y': case 'Y': return 8;
    case 'z': case 'Z': return 16;
    default: return kNoComponent;
  }
}

float ReadFloat(const unsigned char* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void WriteFloat(unsigned char* at, float value) { std::memcpy(at, &value, sizeof value); }

std::int32_t ReadInt32(const unsigned char* at) {
  std::int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The element that argument 2 indexes, after the bound test.
unsigned char* IndexedElement(lua_State* L, NativeObject* object, std::int32_t& index) {
  lua_Integer wanted = luaL_checkinteger(L, 2);
  bool outside = wanted < 0 || wanted > INT32_MAX || (object->count != -1 && wanted >= object->count);
  if (outside) luaL_argerror(L, 2, "out of bounds");
  index = static_cast<std::int32_t>(wanted);
  return CheckedDataAddress(L, object) + static_cast<std::ptrdiff_t>(index) * ElementSize(object->type);
}

bool IsIntLike(NativeType type) {
  return type == NativeType::Int || type == NativeType::Any || type == NativeType::Hash;
}

int ObjectIndex(lua_State* L);

// Installs the Lua __index, which the compiler can follow, at a vector read
// with the compiler on: made at the first, set again after the compiler was
// switched off and on.
void UpdateVectorIndex(lua_State* L) {
  if (!JitCompilerOn(L)) return;
  int state = lua_type(L, kLuaIndex);
  if (state == LUA_TBOOLEAN) return;
  if (state == LUA_TFUNCTION) {
    UseLuaIndex(L, kMetatable, kLuaIndex);
    return;
  }
  int base = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, GetStateRefs(L).originalsRef);
  lua_pushliteral(L, "__index");
  lua_rawget(L, kMetatable);
  bool installed = lua_istable(L, base + 1) && lua_tocfunction(L, base + 2) == ObjectIndex &&
                   InstallVectorIndex(L, kMetatable, base + 2, base + 1) != 0;
  if (!installed) lua_pushboolean(L, 0);
  lua_replace(L, kLuaIndex);
  lua_settop(L, base);
}

int IndexByName(lua_State* L, NativeObject* object, const char* key) {
  if (object->type == NativeType::Vector3) {
    int offset = ComponentOffset(key);
    if (offset != kNoComponent) {
      UpdateVectorIndex(L);
      PushNumber(L, ReadFloat(CheckedDataAddress(L, object) + offset));
      return 1;
    }
  }
  // Methods such as topointer live in the metatable.
  lua_pushvalue(L, 2);
  lua_rawget(L, kMetatable);
  return 1;
}

int ObjectIndex(lua_State* L) {
  NativeObject* object = CheckObject(L, 1);
  if (const char* key = StackString(L, 2)) return IndexByName(L, object, key);
  std::int32_t index = 0;
  unsigned char* element = IndexedElement(L, object, index);
  switch (object->type) {
    case NativeType::Int: case NativeType::Any: case NativeType::Hash:
      lua_pushnumber(L, ReadInt32(element));
      return 1;
    case NativeType::Float:
      lua_pushnumber(L, ReadFloat(element));
      return 1;
    case NativeType::Bool:
      lua_pushboolean(L, ReadInt32(element) != 0);
      return 1;
    case NativeType::Char:
      lua_pushlstring(L, reinterpret_cast<const char*>(element), 1);
      return 1;
    default:
      PushElementObject(L, 1, index, element, kMetatable);
      return 1;
  }
}

// Copies one element's bytes from a NativeObject or a cdata value at argument 3.
void CopyElementFrom(lua_State* L, NativeObject* object, unsigned char* element) {
  std::int32_t size = ElementSize(object->type);
  const void* source = nullptr;
  if (ToNativeObject(L, 3, kMetatable) != nullptr) {
    source = CheckedDataAddress(L, CheckNativeObject(L, 3, object->type, kMetatable));
  } else if (lua_type(L, 3) == kLuaTypeCdata) {
    source = CheckCdataSource(L, 3, size);
  } else {
    const char* expected = lua_pushfstring(L, "%s or cdata", TypeName(object->type));
    luaL_typerror(L, 3, expected);
  }
  if (size > 0) std::memmove(element, source, static_cast<std::size_t>(size));
}

int ObjectNewIndex(lua_State* L) {
  NativeObject* object = CheckObject(L, 1);
  if (lua_type(L, 2) == LUA_TSTRING && object->type == NativeType::Vector3) {
    int offset = ComponentOffset(lua_tostring(L, 2));
    if (offset == kNoComponent) return 0;
    WriteFloat(CheckedDataAddress(L, object) + offset, NarrowToFloat(luaL_checknumber(L, 3)));
    return 0;
  }
  std::int32_t index = 0;
  unsigned char* element = IndexedElement(L, object, index);
  if (IsIntLike(object->type)) {
    std::uint32_t value = TruncateToUint32(luaL_checknumber(L, 3));
    std::memcpy(element, &value, sizeof value);
    return 0;
  }
  CopyElementFrom(L, object, element);
  return 0;
}

int ObjectToString(lua_State* L) {
  NativeObject* object = CheckObject(L, 1);
  const char* name = TypeName(object->type);
  if (object->type == NativeType::Vector3 && object->count == 1) {
    const unsigned char* vector = CheckedDataAddress(L, object);
    char text[256];
    std::snprintf(text, sizeof text, "Vector3: %.3f, %.3f, %.3f", ReadFloat(vector), ReadFloat(vector + 8),
                  ReadFloat(vector + 16));
    lua_pushstring(L, text);
  } else if (object->count > 1) {
    lua_pushfstring(L, "%s[%d]: %p", name, static_cast<int>(object->count), DataAddress(object));
  } else if (object->isPointer) {
    lua_pushfstring(L, "%s*: %p", name, DataAddress(object));
  } else {
    lua_pushfstring(L, "%s: %d", name, static_cast<int>(ReadInt32(DataArea(object))));
  }
  return 1;
}

// Null pointers hold no bytes to compare: they equal each other and nothing else.
bool SameBytes(NativeObject* a, NativeObject* b) {
  const unsigned char* left = DataAddress(a);
  const unsigned char* right = DataAddress(b);
  if (left == nullptr || right == nullptr) return left == right;
  return std::memcmp(left, right, static_cast<std::size_t>(ElementSize(a->type))) == 0;
}

int ObjectEqual(lua_State* L) {
  NativeObject* a = CheckObject(L, 1);
  NativeObject* b = ToNativeObject(L, 2, kMetatable);
  lua_pushboolean(L, b != nullptr && TypesCompatible(a->type, b->type) && SameBytes(a, b));
  return 1;
}

NativeObject* CheckVectorOperand(lua_State* L) {
  NativeObject* a = CheckObject(L, 1);
  if (a->type != NativeType::Vector3) luaL_error(L, "attempt to perform arithmetic on a %s value", TypeName(a->type));
  return a;
}

// A new vector carrying a's bytes, whose components the caller then sets.
unsigned char* PushDerivedVector(lua_State* L, NativeObject* a) {
  NativeObject* result = PushOwnedVector(L, CheckedDataAddress(L, a), kMetatable);
  return DataArea(result);
}

int ObjectMultiply(lua_State* L) {
  NativeObject* a = CheckVectorOperand(L);
  float factors[3] = {};
  if (lua_type(L, 2) == LUA_TNUMBER) {
    float n = NarrowToFloat(lua_tonumber(L, 2));
    factors[0] = factors[1] = factors[2] = n;
  } else if (lua_type(L, 2) == LUA_TUSERDATA) {
    const unsigned char* b = CheckedDataAddress(L, CheckNativeObject(L, 2, NativeType::Vector3, kMetatable));
    for (int i = 0; i < 3; ++i) factors[i] = ReadFloat(b + 8 * i);
  } else {
    luaL_typerror(L, 2, "NativeObject or number");
  }
  unsigned char* vector = PushDerivedVector(L, a);
  for (int i = 0; i < 3; ++i) WriteFloat(vector + 8 * i, ReadFloat(vector + 8 * i) * factors[i]);
  return 1;
}

int ObjectNegate(lua_State* L) {
  NativeObject* a = CheckVectorOperand(L);
  unsigned char* vector = PushDerivedVector(L, a);
  for (int i = 0; i < 3; ++i) {
    std::uint32_t bits = FloatBits(ReadFloat(vector + 8 * i)) ^ 0x80000000u;
    WriteFloat(vector + 8 * i, FloatFromBits(bits));
  }
  return 1;
}

int ObjectToPointer(lua_State* L) {
  lua_pushlightuserdata(L, DataAddress(CheckObject(L, 1)));
  return 1;
}

const luaL_Reg object_methods[] = {
    {"topointer", ObjectToPointer},
    {"__tostring", ObjectToString},
    {"__newindex", ObjectNewIndex},
    {"__index", ObjectIndex},
    {"__mul", ObjectMultiply},
    {"__unm", ObjectNegate},
    {"__eq", ObjectEqual},
    {nullptr, nullptr},
};

// The bytes that a cdata value holds at the address lua_topointer gives.
// ffi.sizeof reports the size of the value's type, which is that only for
// plain values: a reference holds an address, so for it the function returns
// nothing (the size cannot be told). Ctype objects, which hold a type id, are
// told apart in C before this runs. Nothing here reaches a metamethod: a
// ctype object (what typeof returns) always prints as "ctype<...>".
// The chunk also returns a ctype object and a plain value, from which the
// header layout is found.
const char kCdataSizeSource[] = R"lua(
local sizeof, typeof, new, find, tostring = ...
return function(value)
  if find(tostring(typeof(value)), "&>$") then return nil end
  return sizeof(value)
end, typeof("int"), new("int")
)lua";

// The ffi functions the bridge uses: the size function is made of the first
// three, in the chunk's order; the vector index of typeof and cast.
const char* const kFfiFunctions[] = {"sizeof", "typeof", "new", "cast"};
constexpr int kFfiFunctionCount = 4;
constexpr int kSizeChunkFunctions = 3;

// The C functions behind the real ffi's functions, read once from a state of
// the bridge's own: a script's ffi table is taken only when it holds these
// very functions.
struct FfiFunctions {
  lua_CFunction functions[kFfiFunctionCount] = {};
  bool known = false;
};

const FfiFunctions& RealFfiFunctions() {
  static const FfiFunctions real = [] {
    FfiFunctions found;
    lua_State* probe = luaL_newstate();
    if (probe == nullptr) return found;
    luaL_openlibs(probe);
    lua_getglobal(probe, "require");
    lua_pushliteral(probe, "ffi");
    if (lua_pcall(probe, 1, 1, 0) == 0 && lua_istable(probe, -1)) {
      found.known = true;
      for (int i = 0; i < kFfiFunctionCount; ++i) {
        lua_getfield(probe, -1, kFfiFunctions[i]);
        found.functions[i] = lua_tocfunction(probe, -1);
        found.known = found.known && found.functions[i] != nullptr;
        lua_pop(probe, 1);
      }
    }
    lua_close(probe);
    return found;
  }();
  return real;
}

// Pushes the ffi module the state has loaded when its functions from first
// to last (indices into kFfiFunctions) are the real ones; false (nothing
// pushed) otherwise. Runs no code.
bool PushRealLoadedFfi(lua_State* L, int first, int last) {
  const FfiFunctions& real = RealFfiFunctions();
  if (!real.known) return false;
  int base = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  if (lua_istable(L, -1)) {
    lua_pushliteral(L, "ffi");
    lua_rawget(L, -2);
  } else {
    lua_pushnil(L);
  }
  bool ok = lua_istable(L, -1);
  for (int i = first; ok && i <= last; ++i) {
    lua_pushstring(L, kFfiFunctions[i]);
    lua_rawget(L, base + 2);
    ok = lua_tocfunction(L, -1) == real.functions[i];
    lua_pop(L, 1);
  }
  if (!ok) {
    lua_settop(L, base);
    return false;
  }
  lua_remove(L, base + 1);
  return true;
}

// Pushes sizeof, typeof and new of the ffi module the state has loaded, when
// they are the real ones; false (nothing pushed) otherwise. Runs no code.
bool PushLoadedFfiFunctions(lua_State* L) {
  if (!PushRealLoadedFfi(L, 0, kSizeChunkFunctions - 1)) return false;
  int ffi = lua_gettop(L);
  for (int i = 0; i < kSizeChunkFunctions; ++i) {
    lua_pushstring(L, kFfiFunctions[i]);
    lua_rawget(L, ffi);
  }
  lua_remove(L, ffi);
  return true;
}

}  // namespace

bool PushLoadedFfi(lua_State* L) { return PushRealLoadedFfi(L, 1, kFfiFunctionCount - 1); }

bool MakeCdataSize(lua_State* L, NativeStateRefs& refs) {
  if (refs.cdataSizeRef != LUA_NOREF) return true;
  if (refs.originalsRef == LUA_NOREF) return false;
  if (luaL_loadbuffer(L, kCdataSizeSource, sizeof kCdataSizeSource - 1, "=cdata size") != 0) {
    lua_pop(L, 1);
    return false;
  }
  if (!PushLoadedFfiFunctions(L)) {
    lua_pop(L, 1);
    return false;
  }
  // string.find and tostring as they were when the module opened.
  lua_rawgeti(L, LUA_REGISTRYINDEX, refs.originalsRef);
  lua_rawgeti(L, -1, kOriginalFind);
  lua_rawgeti(L, -2, kOriginalTostring);
  lua_remove(L, -3);
  if (lua_pcall(L, 5, 3, 0) != 0) {
    lua_pop(L, 1);
    return false;
  }
  refs.cdataLayout = FindCdataLayout(L, -2, -1);
  lua_pop(L, 2);
  refs.cdataSizeRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return true;
}

namespace {

// The GC type that LuaJIT's object header gives every cdata value.
constexpr unsigned char kCdataGcType = 10;

// The type id and GC type in the header before a cdata payload, read as if
// the id were offset bytes before it.
std::uint16_t HeaderTypeId(lua_State* L, int index, int offset, unsigned char& gcType) {
  const auto* payload = static_cast<const unsigned char*>(lua_topointer(L, index));
  std::uint16_t id;
  std::memcpy(&id, payload - offset, sizeof id);
  gcType = payload[-offset - 1];
  return id;
}

}  // namespace

bool IsCtypeObject(lua_State* L, int index, const CdataLayout& layout) {
  unsigned char gcType;
  return HeaderTypeId(L, index, layout.idOffset, gcType) == layout.ctypeObjectId;
}

CdataLayout FindCdataLayout(lua_State* L, int ctypeObject, int plainValue) {
  // LuaJIT's cdata header ends in the GC type and the 16-bit type id: the id
  // is two bytes before the payload with 32-bit references, six with 64-bit.
  for (int offset : {6, 2}) {
    unsigned char typeGc = 0;
    unsigned char plainGc = 0;
    std::uint16_t typeId = HeaderTypeId(L, ctypeObject, offset, typeGc);
    std::uint16_t plainId = HeaderTypeId(L, plainValue, offset, plainGc);
    if (typeGc == kCdataGcType && plainGc == kCdataGcType && typeId != plainId) return CdataLayout{offset, typeId};
  }
  return CdataLayout{};
}

std::int64_t CdataSize(lua_State* L, int index) {
  if (index < 0) index = lua_gettop(L) + index + 1;
  NativeStateRefs& refs = GetStateRefs(L);
  // Without a known header layout a ctype object cannot be told apart without
  // running code of the script's (a metatype's __tostring): no size then.
  if (lua_type(L, index) != kLuaTypeCdata) return -1;
  if (!MakeCdataSize(L, refs) || refs.cdataLayout.idOffset == 0) return -1;
  if (IsCtypeObject(L, index, refs.cdataLayout)) return -1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, refs.cdataSizeRef);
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

namespace {

// The metatable's fields: the methods (without the closing pair) and __metatable.
constexpr int kMethodCount = static_cast<int>(sizeof object_methods / sizeof object_methods[0]) - 1;
constexpr int kMetatableFields = kMethodCount + 1;

// Keeps string.find, string.byte, tostring, type and getmetatable as the
// state has them now, for the functions made later: the cdata size function
// and the vector index.
int KeepOriginals(lua_State* L) {
  lua_getglobal(L, "string");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return LUA_NOREF;
  }
  lua_createtable(L, kOriginalGetmetatable, 0);
  lua_getfield(L, -2, "find");
  lua_rawseti(L, -2, kOriginalFind);
  lua_getfield(L, -2, "byte");
  lua_rawseti(L, -2, kOriginalByte);
  lua_getglobal(L, "tostring");
  lua_rawseti(L, -2, kOriginalTostring);
  lua_getglobal(L, "type");
  lua_rawseti(L, -2, kOriginalType);
  lua_getglobal(L, "getmetatable");
  lua_rawseti(L, -2, kOriginalGetmetatable);
  lua_remove(L, -2);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

void RegisterNativeObject(lua_State* L) {
  int originalsRef = KeepOriginals(L);
  GetStateRefs(L).originalsRef = originalsRef;

  // Made at its final size (the methods and __metatable) in the fresh state,
  // so that filling it rehashes nothing.
  lua_createtable(L, 0, kMetatableFields);
  int metatable = lua_gettop(L);
  lua_pushvalue(L, metatable);
  lua_setfield(L, LUA_REGISTRYINDEX, kNativeObjectMetatable);
  lua_pushliteral(L, "none of your business");
  lua_setfield(L, metatable, "__metatable");
  for (const luaL_Reg* method = object_methods; method->name != nullptr; ++method) {
    lua_pushvalue(L, metatable);
    int upvalues = 1;
    if (method->func == ObjectIndex) {
      lua_pushnil(L);  // the Lua __index, made at the first vector read
      upvalues = 2;
    }
    lua_pushcclosure(L, method->func, upvalues);
    lua_setfield(L, metatable, method->name);
  }
  PushCacheTable(L);
}
