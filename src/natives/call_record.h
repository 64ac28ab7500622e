// A script's call of a native, from its arguments to its result, inline in
// the two C functions where such calls arrive (a native's own function and
// native.call), so that the common call (a native that takes numbers, given
// numbers) is one function of the plugin between the script and the host.
#pragma once

#include <cstdint>

#include "core/host_api.h"
#include "luajit/stack_numbers.h"
#include "natives/call.h"
#include "natives/call_result.h"
#include "natives/number_conversion.h"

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

// The whole call: the arguments from stack position first (the common call,
// or PushArguments), then the native runs and its result is pushed; returns
// the number of results.
[[gnu::always_inline]] inline int CallNativeRecord(lua_State* L, const NativeMethod& method, int first,
                                                   const ArgumentNaming* naming, ObjectContext context) {
  if (PushNumberArguments(L, method, first)) return PushResult(L, method, context);
  return CallWithAnyArguments(L, method, first, naming, context);
}
