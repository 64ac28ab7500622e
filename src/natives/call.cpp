// Argument and result conversion for native calls. Nothing here allocates on
// the C++ heap: each call converts straight from the Lua stack to the host.
#include "natives/call.h"
#include "natives/call_result.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/host_api.h"
#include "luajit/stack_numbers.h"
#include "natives/native_object.h"
#include "natives/number_conversion.h"

namespace {

std::uint64_t AddressSlot(const void* address) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
}

std::uint64_t FloatSlot(double number) { return FloatBits(NarrowToFloat(number)); }

// A number with no declared parameter: an integer when it is one that fits
// 32 bits (signed or unsigned), otherwise a float.
std::uint64_t FreeNumberSlot(double number) {
  bool fits = number >= -2147483648.0 && number <= 4294967295.0;  // false for NaN
  if (fits && std::trunc(number) == number) return TruncateToUint32(number);
  return FloatSlot(number);
}

std::uint64_t NumberSlot(const NativeParam& param, double number) {
  if (param.type == NativeType::Float) return FloatSlot(number);
  return TruncateToUint32(number);
}

// The value at an address, size bytes (at most eight), zero-extended.
std::uint64_t ValueAt(const unsigned char* address, NativeType type) {
  std::uint64_t value = 0;
  std::int32_t size = ElementSize(type);
  if (size > 8) size = 8;
  if (size > 0) std::memcpy(&value, address, static_cast<std::size_t>(size));
  return value;
}

std::uint64_t ObjectSlot(lua_State* L, NativeObject* object, const NativeParam* param) {
  bool wantsAddress = param == nullptr || param->isPointer;
  if (wantsAddress) return AddressSlot(DataAddress(object));
  if (object->isPointer) return ValueAt(CheckedDataAddress(L, object), object->type);
  std::uint64_t word;
  std::memcpy(&word, DataArea(object), sizeof word);
  return word;
}

// The library's type error, or with a naming the same text numbered as the
// script counts and naming the native.
void RaiseTypeError(lua_State* L, int position, const char* expected, const ArgumentNaming* naming) {
  if (naming == nullptr) {
    luaL_typerror(L, position, expected);
    return;
  }
  const char* space = "?";
  const char* name = "?";
  FindNativeNames(naming->method, space, name);
  int offset = lua_rawequal(L, 1, naming->proxy) ? 1 : 0;
  luaL_error(L, "bad argument #%d to '%s' (%s expected, got %s)", position - offset, name, expected,
             luaL_typename(L, position));
}

// Three float parameters in a row from i, which one vector may stand for.
bool IsVectorSlot(const NativeMethod& method, std::size_t i) {
  const std::vector<NativeParam>& params = method.params;
  if (i + 3 > params.size()) return false;
  return params[i].type == NativeType::Float && params[i + 1].type == NativeType::Float &&
         params[i + 2].type == NativeType::Float;
}

// The parameter being filled and where the call's argument came from.
struct ArgumentSlot {
  const NativeMethod& method;
  int parameter;              // index of the parameter being filled
  const NativeParam* param;   // null past the declared list of a variadic native
  int position;               // stack position of the Lua value
  int luaType;                // its Lua type
};

int PushObjectArgument(lua_State* L, const ArgumentSlot& slot, const ArgumentNaming* naming,
                       const ObjectContext& context) {
  NativeObject* object = ToNativeObject(L, slot.position, context.metatable);
  if (object == nullptr) RaiseTypeError(L, slot.position, kNativeObjectMetatable, naming);
  if (object->type == NativeType::Vector3 && IsVectorSlot(slot.method, static_cast<std::size_t>(slot.parameter))) {
    const unsigned char* vector = CheckedDataAddress(L, object);
    for (int component = 0; component < 3; ++component) {
      std::uint32_t bits;
      std::memcpy(&bits, vector + 8 * component, sizeof bits);
      nativePush64(bits);
    }
    return 3;
  }
  const NativeParam* param = slot.param;
  if (param != nullptr && !TypesCompatible(object->type, param->type)) {
    RaiseArgumentType(L, param, slot.position, naming);
  }
  nativePush64(ObjectSlot(L, object, param));
  return 1;
}

// Pushes the Lua value for one parameter; returns how many parameters it
// consumed, 1, or 3 for a vector spread over three float parameters.
int PushArgument(lua_State* L, const ArgumentSlot& slot, const ArgumentNaming* naming, const ObjectContext& context) {
  const NativeParam* param = slot.param;
  int position = slot.position;
  bool free = param == nullptr;
  switch (slot.luaType) {
    case LUA_TNUMBER:
      if (free) {
        nativePush64(FreeNumberSlot(StackNumber(L, position)));
        return 1;
      }
      if (!AcceptsNumber(*param)) break;
      nativePush64(NumberSlot(*param, StackNumber(L, position)));
      return 1;
    case LUA_TNIL:
      if (!free && !param->isPointer) break;
      nativePush64(0);
      return 1;
    case LUA_TBOOLEAN:
      if (!free && (param->type != NativeType::Bool || param->isPointer)) break;
      nativePush64(lua_toboolean(L, position) ? 1 : 0);
      return 1;
    case LUA_TSTRING:
      if (!free && (param->type != NativeType::Char || !param->isPointer)) break;
      // The string stays on the stack, so its characters outlive the call.
      nativePush64(AddressSlot(lua_tostring(L, position)));
      return 1;
    case LUA_TUSERDATA:
      return PushObjectArgument(L, slot, naming, context);
    case kLuaTypeCdata:
      if (!free && (param->type != NativeType::Any || !param->isPointer)) break;
      nativePush64(AddressSlot(lua_topointer(L, position)));
      return 1;
    default:
      break;
  }
  RaiseArgumentType(L, param, position, naming);
  return 0;
}

// The common call of a native that takes game handles beside numbers: when
// every argument is a number where the native takes one and a handle object
// of a compatible type, holding its handle itself, where it takes a handle,
// starts the call and pushes the slots that PushArguments would, and returns
// true. Otherwise it does nothing and returns false, and the general way
// makes the call or raises its error.
bool PushHandleArguments(lua_State* L, const NativeMethod& method, int first, const ObjectContext& context) {
  int count = method.handleCallSlots;
  if (count < 0) return false;
  std::uint64_t slots[kHostMaxArgumentSlots];
  std::uint64_t handles = method.handleSlots;
  std::uint64_t floats = method.floatSlots;
  for (int i = 0; i < count; ++i, handles >>= 1, floats >>= 1) {
    int position = first + i;
    int type = StackType(L, position);
    if ((handles & 1) == 0) {
      if (type != LUA_TNUMBER) return false;
      double number = StackNumber(L, position);
      slots[i] = (floats & 1) != 0 ? FloatSlot(number) : TruncateToUint32(number);
      continue;
    }
    if (type != LUA_TUSERDATA) return false;
    NativeObject* object = ToNativeObject(L, position, context.metatable);
    if (object == nullptr || object->isPointer) return false;
    NativeType expected = method.params[i].type;
    if (object->type != expected && !TypesCompatible(object->type, expected)) return false;
    std::memcpy(&slots[i], DataArea(object), sizeof slots[i]);
  }
  nativeInit(method.hash);
  for (int i = 0; i < count; ++i) nativePush64(slots[i]);
  return true;
}

}  // namespace

void RaiseArgumentType(lua_State* L, const NativeParam* param, int position, const ArgumentNaming* naming) {
  if (param == nullptr) {
    RaiseTypeError(L, position, "Unknown", naming);
    return;
  }
  char expected[32];
  std::snprintf(expected, sizeof expected, "%s%s", GetTypeInfo(param->type).name, param->isPointer ? "*" : "");
  RaiseTypeError(L, position, expected, naming);
}

bool FindNativeNames(const NativeMethod* method, const char*& space, const char*& name) {
  for (const auto& spaceEntry : NativeDB.namespaces) {
    for (const auto& methodEntry : spaceEntry.second) {
      if (&methodEntry.second != method) continue;
      space = spaceEntry.first.c_str();
      name = methodEntry.first.c_str();
      return true;
    }
  }
  return false;
}

void PushArguments(lua_State* L, const NativeMethod& method, int first, const ArgumentNaming* naming,
                   const ObjectContext& context) {
  auto declared = static_cast<int>(method.params.size());
  int total = declared;
  if (method.variadic) {
    int argCount = lua_gettop(L) - first + 1;
    if (argCount > declared) total = argCount;
  }
  // The host drops slots beyond its limit: such a call would run with
  // arguments missing.
  if (total > kHostMaxArgumentSlots) {
    luaL_error(L, "too many arguments (the game takes at most %d, got %d)", kHostMaxArgumentSlots, total);
  }
  nativeInit(method.hash);
  const NativeParam* params = method.params.data();
  // The common case first: numbers for declared number parameters, read in
  // one pass; the first argument that is not one takes the general way.
  double numbers[kHostMaxArgumentSlots];
  int leading = declared == 0 ? 0 : LeadingNumbers(L, first, declared, numbers);
  int i = 0;
  while (i < leading && AcceptsNumber(params[i])) {
    nativePush64(NumberSlot(params[i], numbers[i]));
    ++i;
  }
  // The arguments run to the top of the stack: past it the type is none.
  for (int position = first + i; i < total; ++position) {
    int type = StackType(L, position);
    if (type == LUA_TNONE) luaL_error(L, "insufficient arguments (%d expected, got %d)", total, i);
    const NativeParam* param = i < declared ? &params[i] : nullptr;
    // The common case first: a number for a declared number parameter.
    if (type == LUA_TNUMBER && param != nullptr && AcceptsNumber(*param)) {
      nativePush64(NumberSlot(*param, StackNumber(L, position)));
      ++i;
      continue;
    }
    ArgumentSlot slot{method, i, param, position, type};
    i += PushArgument(L, slot, naming, context);
  }
}

int CallWithAnyArguments(lua_State* L, const NativeMethod& method, int first, const ArgumentNaming* naming,
                         ObjectContext context) {
  if (!PushHandleArguments(L, method, first, context)) PushArguments(L, method, first, naming, context);
  return PushResult(L, method, context);
}

void CheckCallable(lua_State* L, const NativeMethod& method, const char* space, const char* name) {
  if (method.hash != 0) return;
  luaL_error(L, "native %s.%s cannot be called: Natives.json failed to load it", space, name);
}
