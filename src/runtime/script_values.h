// Values that travel from one script's state into another's (events, export
// calls and their results). States share nothing, so values are packed into
// bytes of our own and unpacked as fresh copies: nil, booleans, numbers,
// strings, tables of these (keys and values, up to 16 levels, no cycles,
// metatables left behind), game handles and vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

constexpr int kMaxPackedDepth = 16;

// The packed form: a tag byte per value and its payload in the machine's own
// byte order (a number's 8 bytes, a string's 32-bit length and bytes, a
// handle's type and value, a vector's 24 bytes); a table is its key-value
// pairs between kTableStart and kTableEnd.
namespace packed {
enum Tag : char {
  kNil = 'n',
  kFalse = 'f',
  kTrue = 't',
  kNumber = 'd',
  kString = 's',
  kTableStart = '{',
  kTableEnd = '}',
  kHandle = 'h',
  kVector = 'v',
};
}  // namespace packed

// Why a value was not packed, for the caller's argument error.
struct PackFailure {
  int argument = 0;  // the stack index of the value it was part of; 0 when packed
  char what[64] = {};  // "function", "cyclic table", ...
  bool overLimit = false;  // the packing would have passed its limit
};

// A buffer that held more than this is given back to the system after use,
// so that one huge value does not stay resident for the session.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

// Appends the values at stack indices first..last of L to out. metatable is
// the stack index of the state's NativeObject metatable (0: none, and then
// no object can be sent). Runs no metamethod and raises no Lua error of its
// own; on failure out is cut back to its size before the call. Packing stops
// as soon as out would grow past limit bytes (failure.overLimit).
bool PackValues(lua_State* L, int first, int last, int metatable, std::string& out, PackFailure& failure,
                std::size_t limit = SIZE_MAX);

// Empties a buffer of packed values, and frees its memory when it grew past
// kKeptBufferBytes; smaller ones keep theirs for the next value.
void ReleaseLargeBuffer(std::string& buffer);

// Pushes the values packed in data as new values of L and returns how many.
// metatable and cache are the stack indices of L's NativeObject metatable and
// handle cache. Allocates, so it runs inside a protected call.
int UnpackValues(lua_State* L, const char* data, std::size_t size, int metatable, int cache);

// The text of an argument error for a value that cannot be sent.
void RaiseCannotSend(lua_State* L, const PackFailure& failure);
