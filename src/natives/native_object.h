// NativeObject: the full userdata in which game handles, vectors, pointers
// and script-made buffers travel through Lua. A header is followed by the
// data area, which holds the elements or, for a pointer, one 64-bit address.
#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "natives/native_state.h"
#include "natives/types.h"

constexpr const char kNativeObjectMetatable[] = "NativeObject";

struct NativeObject {
  NativeType type;
  bool isPointer;  // the data area holds the address of the elements
  // 1 when the object's environment is a table of the bridge's: entry 1 the
  // parent an element object points into, entry 2 the element cache. Both
  // then live and die with the object.
  std::int32_t ownEnvironment;
  std::int32_t count;  // elements; -1 when the extent is not known
  // The data area follows the header, 8-byte aligned.
};

// Bytes from the start of an object to its data area.
constexpr std::size_t kObjectHeaderSize = (sizeof(NativeObject) + 7) & ~std::size_t{7};

// Where the header fields and the data area lie, in bytes from the start of
// the block, for code that reads objects through the FFI.
struct ObjectLayout {
  int typeOffset;
  int pointerFlagOffset;
  int countOffset;
  int dataOffset;
};
ObjectLayout GetObjectLayout();

// Bytes per element in an object's storage and when elements are copied,
// read or compared: the type's size, except that Any elements, which scripts
// read and write as 32-bit integers, take four bytes.
std::int32_t ElementSize(NativeType type);

inline unsigned char* DataArea(NativeObject* object) {
  return reinterpret_cast<unsigned char*>(object) + kObjectHeaderSize;
}
// The address of the elements: the held address for a pointer, else the data area.
unsigned char* DataAddress(NativeObject* object);
// DataAddress of an object whose elements are about to be read or written. A
// pointer object holding a null address (a native that returned no pointer)
// raises a Lua error instead of ending the game.
unsigned char* CheckedDataAddress(lua_State* L, NativeObject* object);

// The functions of the bridge carry the state's object metatable as an
// upvalue and pass its index here (metatable), so that making and telling
// objects compares a pointer instead of looking the metatable up by name; 0
// looks it up by name in the registry.
constexpr int kMetatableByName = 0;

// Where the calling C function keeps the state's object machinery: the
// (upvalue) indices of the NativeObject metatable and of the handle cache.
struct ObjectContext {
  int metatable;
  int handleCache;
};

// A new object holding count elements, copied from source or zero-filled.
NativeObject* PushOwnedObject(lua_State* L, NativeType type, const void* source, std::int32_t count,
                              int metatable = kMetatableByName);
// A new owned Vector3 holding the 24 bytes at source: PushOwnedObject of one
// vector, in fewer steps, for native results and vector arithmetic.
NativeObject* PushOwnedVector(lua_State* L, const void* source, int metatable);
// A new object referring to count elements at address (-1: extent unknown).
NativeObject* PushPointerObject(lua_State* L, NativeType type, std::uint64_t address, std::int32_t count,
                                int metatable = kMetatableByName);
// The state's one object for this handle while it is in use and still holds
// the handle, else a new one; cache is the index of the state's handle cache.
NativeObject* PushHandleObject(lua_State* L, NativeType type, std::int32_t handle, int metatable, int cache);
// The parent's one object for element index, referring to it at address; it
// keeps the parent alive. parent is a stack index.
NativeObject* PushElementObject(lua_State* L, int parent, std::int32_t index, void* address,
                                int metatable = kMetatableByName);

// The NativeObject at the argument, whose type must be compatible with expected.
NativeObject* CheckNativeObject(lua_State* L, int argument, NativeType expected, int metatable = kMetatableByName);
// The NativeObject at the argument; any other value, a userdata that was given
// the metatable but is not shaped like an object included, raises the
// library's type error naming NativeObject.
NativeObject* CheckObjectArgument(lua_State* L, int argument, int metatable = kMetatableByName);
// The NativeObject at the index, or null for any other value.
NativeObject* ToNativeObject(lua_State* L, int index, int metatable = kMetatableByName);

// True when the cdata at the index is a ctype object, which holds a type id,
// not a value: told from the header before its payload.
bool IsCtypeObject(lua_State* L, int index, const CdataLayout& layout);
// The header layout of this LuaJIT, found from a ctype object and a plain
// value at the two indices; idOffset 0 when neither known layout fits.
CdataLayout FindCdataLayout(lua_State* L, int ctypeObject, int plainValue);
// Makes the state's cdata size function from the ffi module the state has
// loaded, unless made before; false when there is none (or it is not the
// real one).
bool MakeCdataSize(lua_State* L, NativeStateRefs& refs);
// Bytes a LuaJIT cdata value holds, or -1 when that cannot be told. Runs no
// metamethod.
std::int64_t CdataSize(lua_State* L, int index);
// Raises an argument error unless the cdata at the argument holds at least bytes.
const void* CheckCdataSource(lua_State* L, int argument, std::int64_t bytes);

// Pushes the ffi module the state has loaded, when it holds the real
// functions; false (nothing pushed) otherwise. Runs no code.
bool PushLoadedFfi(lua_State* L);

// LuaJIT's type number for cdata, which lua.h does not name.
constexpr int kLuaTypeCdata = 10;

// Pushes a new cache table, whose values are held weakly.
void PushCacheTable(lua_State* L);

// Creates the metatable and the state's handle cache, and pushes both (the
// metatable first); run when the module opens.
void RegisterNativeObject(lua_State* L);
