// A native's result slot turned into at most one Lua value, inline, for the
// common call (call_record.h) and the general way (call.cpp) alike.
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "core/host_api.h"
#include "luajit/stack_numbers.h"
#include "natives/native_db.h"
#include "natives/native_object.h"
#include "natives/number_conversion.h"

// Runs the native and pushes its result; returns the number of results.
[[gnu::always_inline]] inline int PushResult(lua_State* L, const NativeMethod& method, const ObjectContext& context) {
  const std::uint64_t* slot = nativeCall();
  NativeType type = method.returns;
  if (type == NativeType::Void || type == NativeType::Unknown) return 0;
  if (method.returnsPointer) {
    PushPointerObject(L, type, slot[0], -1, context.metatable);
    return 1;
  }
  // The game writes only the bytes of the result's type: the rest of the
  // slot is whatever was there before.
  auto low = static_cast<std::uint32_t>(slot[0]);
  auto signedLow = static_cast<std::int32_t>(low);
  switch (type) {
    case NativeType::Int: case NativeType::Any:
      PushNumber(L, signedLow);
      return 1;
    case NativeType::Hash:
      PushNumber(L, low);
      return 1;
    case NativeType::Float:
      PushNumber(L, FloatFromBits(low));
      return 1;
    case NativeType::Bool:
      lua_pushboolean(L, low != 0);
      return 1;
    case NativeType::Char: {
      char first = static_cast<char>(slot[0] & 0xFF);
      lua_pushlstring(L, &first, 1);
      return 1;
    }
    case NativeType::Vector3:
      PushOwnedVector(L, slot, context.metatable);
      return 1;
    default:
      PushHandleObject(L, type, signedLow, context.metatable, context.handleCache);
      return 1;
  }
}
