// A script's call of a native, from its arguments to its result, inline in
// the two C functions where such calls arrive (a native's own function and
// native.call), so that the common call (a native that takes numbers, given
// numbers) is one function of the plugin between the script and the host.
#pragma once

#include <cstdint>

#include "core/host_api.h"
#include "natives/call.h"
#include "natives/native_object.h"
#include "natives/number_conversion.h"
#include "natives/stack_numbers.h"

// The common call, which raises nothing: when the record takes numbers only
// and the arguments from stack position first are that many numbers, starts
// the call and pushes them as PushArguments would, and returns true; else
// does nothing and returns false.
[[gnu::always_inline]] inline bool PushNumberArguments(lua_State* L, const NativeMethod& method, int first) {
  int count = method.numberSlots;
  if (count < 0) return false;
  const double* numbers = StackNumbers(L, first, count);
  if (numbers == nullptr) return false;
  nativeInit(method.hash);
  std::uint64_t floats = method.floatSlots;
  for (int i = 0; i < count; ++i, floats >>= 1) {
    nativePush64((floats & 1) != 0 ? FloatBits(NarrowToFloat(numbers[i])) : TruncateToUint32(numbers[i]));
  }
  return true;
}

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
  // slot is whatever was there before. Every result is read before anything
  // that can allocate.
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
    case NativeType::Vector3: {
      // Copied out first: making the object may run finalizers, whose native
      // calls write the same area.
      std::uint64_t vector[3] = {slot[0], slot[1], slot[2]};
      PushOwnedVector(L, vector, context.metatable);
      return 1;
    }
    default:
      PushHandleObject(L, type, signedLow, context.metatable, context.handleCache);
      return 1;
  }
}

// The whole call: the arguments from stack position first (the common call,
// or PushArguments), then the native runs and its result is pushed; returns
// the number of results.
[[gnu::always_inline]] inline int CallNativeRecord(lua_State* L, const NativeMethod& method, int first,
                                                   const ArgumentNaming* naming, ObjectContext context) {
  if (PushNumberArguments(L, method, first)) return PushResult(L, method, context);
  return CallWithAnyArguments(L, method, first, naming, context);
}
