// Packing and unpacking of the values that cross between scripts. The packed
// form is a tag byte per value followed by its payload in the machine's own
// byte order (the bytes never leave the process): numbers keep their exact
// bits, strings their bytes, and a table is its key-value pairs between two
// tags. Packing reads tables raw, so no metamethod of the sender runs.
#include "runtime/script_values.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "natives/native_object.h"
#include "natives/types.h"

namespace {

using namespace packed;
constexpr std::size_t kVectorBytes = 24;

// Appending is the only step that can throw (out of memory); it is kept apart
// from every Lua call, so that no Lua error unwinds through a try block.
bool AppendBytes(std::string& out, const void* bytes, std::size_t size) {
  try {
    out.append(static_cast<const char*>(bytes), size);
    return true;
  } catch (...) {
    return false;
  }
}

class Packer {
 public:
  Packer(lua_State* L, int metatable, std::string& out, std::size_t limit, PackFailure& failure)
      : L(L), metatable(metatable), out(out), limit(limit), failure(failure) {}

  bool Value(int index, int depth) {
    switch (lua_type(L, index)) {
      case LUA_TNIL: return Appended(AppendTag(kNil));
      case LUA_TBOOLEAN: return Appended(AppendTag(lua_toboolean(L, index) ? kTrue : kFalse));
      case LUA_TNUMBER: return Appended(AppendTagged(kNumber, lua_tonumber(L, index)));
      case LUA_TSTRING: return String(index);
      case LUA_TTABLE: return Table(index, depth);
      case LUA_TUSERDATA: return Object(index);
      default: return Refuse(luaL_typename(L, index));
    }
  }

 private:
  bool Appended(bool ok) { return ok || Refuse("value this large"); }

  // A value that would pass the limit stops here, before its bytes are
  // copied, so that a huge string never costs its size in the buffer.
  bool Append(const void* bytes, std::size_t size) {
    if (size > limit - out.size()) {
      failure.overLimit = true;
      return false;
    }
    return AppendBytes(out, bytes, size);
  }

  bool AppendTag(Tag tag) { return Append(&tag, 1); }

  template <typename T>
  bool AppendTagged(Tag tag, const T& value) {
    return AppendTag(tag) && Append(&value, sizeof value);
  }

  bool Refuse(const char* what) {
    std::snprintf(failure.what, sizeof failure.what, "%s", what);
    return false;
  }

  bool String(int index) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    if (length > UINT32_MAX) return Refuse("string this long");
    auto size = static_cast<std::uint32_t>(length);
    return Appended(AppendTagged(kString, size) && Append(text, length));
  }

  bool Object(int index) {
    NativeObject* object = metatable != 0 ? ToNativeObject(L, index, metatable) : nullptr;
    if (object == nullptr || object->count != 1) return Refuse("userdata");
    if (IsHandleType(object->type) && !object->isPointer) {
      std::int32_t handle;
      std::memcpy(&handle, DataArea(object), sizeof handle);
      auto type = static_cast<std::int32_t>(object->type);
      return Appended(AppendTagged(kHandle, type) && Append(&handle, sizeof handle));
    }
    if (object->type != NativeType::Vector3) return Refuse("userdata");
    const unsigned char* vector = DataAddress(object);
    if (vector == nullptr) return Refuse("null pointer");
    return Appended(AppendTag(kVector) && Append(vector, kVectorBytes));
  }

  bool Table(int index, int depth) {
    if (depth >= kMaxPackedDepth) return Refuse("table nested deeper than 16 levels");
    const void* table = lua_topointer(L, index);
    for (int level = 0; level < depth; ++level) {
      if (path[level] == table) return Refuse("cyclic table");
    }
    path[depth] = table;
    // A key and its value on top of the stack at every level.
    if (!lua_checkstack(L, 3)) return Refuse("table nested this deep");
    if (!Appended(AppendTag(kTableStart))) return false;
    if (index < 0) index = lua_gettop(L) + index + 1;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      if (!Value(-2, depth + 1) || !Value(-1, depth + 1)) {
        lua_pop(L, 2);
        return false;
      }
      lua_pop(L, 1);
    }
    return Appended(AppendTag(kTableEnd));
  }

  lua_State* L;
  int metatable;
  std::string& out;
  std::size_t limit;
  PackFailure& failure;
  const void* path[kMaxPackedDepth] = {};
};

class Unpacker {
 public:
  Unpacker(lua_State* L, const char* data, std::size_t size, int metatable, int cache)
      : L(L), at(data), end(data + size), metatable(metatable), cache(cache) {}

  bool More() const { return at < end; }

  // Pushes the next value. The bytes are our own packing's, so they are
  // trusted to be whole; a short read stops at nil rather than reading past.
  void Value() {
    luaL_checkstack(L, 3, "values nested too deep");
    char tag = *at++;
    switch (tag) {
      case kFalse: lua_pushboolean(L, 0); return;
      case kTrue: lua_pushboolean(L, 1); return;
      case kNumber: lua_pushnumber(L, Read<lua_Number>()); return;
      case kString: {
        auto length = Read<std::uint32_t>();
        if (static_cast<std::size_t>(end - at) < length) length = 0;
        lua_pushlstring(L, at, length);
        at += length;
        return;
      }
      case kTableStart: Table(); return;
      case kHandle: {
        auto type = static_cast<NativeType>(Read<std::int32_t>());
        auto handle = Read<std::int32_t>();
        PushHandleObject(L, type, handle, metatable, cache);
        return;
      }
      case kVector: {
        unsigned char vector[kVectorBytes] = {};
        if (static_cast<std::size_t>(end - at) >= kVectorBytes) std::memcpy(vector, at, kVectorBytes);
        at += kVectorBytes;
        PushOwnedVector(L, vector, metatable);
        return;
      }
      default: lua_pushnil(L); return;
    }
  }

 private:
  template <typename T>
  T Read() {
    T value{};
    if (static_cast<std::size_t>(end - at) >= sizeof value) std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
  }

  void Table() {
    lua_newtable(L);
    while (More() && *at != kTableEnd) {
      Value();
      Value();
      // Keys came from a table, so none is nil or NaN.
      lua_rawset(L, -3);
    }
    if (More()) ++at;
  }

  lua_State* L;
  const char* at;
  const char* end;
  int metatable;
  int cache;
};

}  // namespace

bool PackValues(lua_State* L, int first, int last, int metatable, std::string& out, PackFailure& failure,
                std::size_t limit) {
  std::size_t before = out.size();
  if (before > limit) {
    failure.argument = first;
    failure.overLimit = true;
    std::snprintf(failure.what, sizeof failure.what, "%s", "value this large");
    return false;
  }
  Packer packer(L, metatable, out, limit, failure);
  for (int index = first; index <= last; ++index) {
    if (packer.Value(index, 0)) continue;
    failure.argument = index;
    out.resize(before);
    return false;
  }
  return true;
}

void ReleaseLargeBuffer(std::string& buffer) {
  if (buffer.capacity() > kKeptBufferBytes) std::string().swap(buffer);
  else buffer.clear();
}

int UnpackValues(lua_State* L, const char* data, std::size_t size, int metatable, int cache) {
  Unpacker unpacker(L, data, size, metatable, cache);
  int count = 0;
  while (unpacker.More()) {
    unpacker.Value();
    ++count;
  }
  return count;
}

void RaiseCannotSend(lua_State* L, const PackFailure& failure) {
  const char* message = lua_pushfstring(L, "cannot send a %s to another script", failure.what);
  luaL_argerror(L, failure.argument, message);
}
