// The functions of the module native and its opener.
#include "natives/module_native.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/host_api.h"
#include "luajit/stack_numbers.h"
#include "natives/call.h"
#include "natives/call_record.h"
#include "natives/name_binding.h"
#include "natives/namespace_proxy.h"
#include "natives/native_db.h"
#include "natives/native_object.h"
#include "natives/native_state.h"
#include "natives/number_conversion.h"

namespace {

// native.call's upvalues after the bridge's three: the natives it found, by
// namespace name and native name, and its memo of the last names it was given.
constexpr int kFoundUpvalue = kBridgeUpvalueCount + 1;
constexpr int kMemoUpvalue = kBridgeUpvalueCount + 2;

// The memo: the characters of two names (as Lua keeps them) and the native
// they name, in a few slots chosen by the two addresses. Only names that are
// keys of the found natives' tables get a slot, so their strings live as long
// as the state and an address seen again is the same name. It also holds the
// state's call gate, to test it without another lookup. Made at the first call.
struct CallMemo {
  static constexpr unsigned kSlots = 16;
  struct Slot {
    const char* space;
    const char* name;
    const NativeMethod* method;
  };
  const NativeCallGate* gate;
  Slot slots[kSlots];
};

CallMemo::Slot& MemoSlot(CallMemo& memo, const char* space, const char* name) {
  auto a = reinterpret_cast<std::uintptr_t>(space) >> 4;
  auto b = reinterpret_cast<std::uintptr_t>(name) >> 4;
  return memo.slots[(a * 31 + b) % CallMemo::kSlots];
}

// Makes the memo, at the first call.
CallMemo* MakeMemo(lua_State* L) {
  auto* memo = static_cast<CallMemo*>(lua_newuserdata(L, sizeof(CallMemo)));
  *memo = CallMemo{};
  memo->gate = static_cast<const NativeCallGate*>(lua_touserdata(L, lua_upvalueindex(kGateUpvalue)));
  lua_replace(L, lua_upvalueindex(kMemoUpvalue));
  return memo;
}

std::string_view CheckName(lua_State* L, int argument) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, argument, &length);
  return {text, length};
}

// Looks up (argument 1, argument 2), a hash name or an old name too; null
// when either is not found.
const NativeMethod* FindNative(lua_State* L, const NativeNamespace*& space) {
  std::string_view spaceName = CheckName(L, 1);
  space = NativeDB.GetNamespace(spaceName);
  if (space == nullptr) return nullptr;
  std::string_view name = CheckName(L, 2);
  const NativeMethod* method = NativeDB.GetMethod(space, name);
  return method != nullptr ? method : BindMissingName(L, spaceName, name);
}

// The record that native.call found before for the two names, or null. Only
// strings are looked up: any other value takes the checked way.
const NativeMethod* FoundBefore(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING) return nullptr;
  lua_pushvalue(L, 1);
  lua_rawget(L, lua_upvalueindex(kFoundUpvalue));
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  auto* method = static_cast<const NativeMethod*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return method;
}

// Keeps a record found by name; names found once stay found.
void KeepFound(lua_State* L, const NativeMethod* method) {
  lua_pushvalue(L, 1);
  lua_rawget(L, lua_upvalueindex(kFoundUpvalue));
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(kFoundUpvalue));
  }
  lua_pushvalue(L, 2);
  lua_pushlightuserdata(L, const_cast<NativeMethod*>(method));
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// The native that (argument 1, argument 2) name, by the memo, the found
// natives or the database; raises the argument errors of unknown names.
// Numbers become strings here, as the library's string check makes them.
const NativeMethod* NamedNative(lua_State* L, CallMemo& memo) {
  const char* spaceName = StackString(L, 1);
  const char* name = StackString(L, 2);
  if (spaceName == nullptr || name == nullptr) {
    spaceName = lua_tolstring(L, 1, nullptr);
    name = lua_tolstring(L, 2, nullptr);
  }
  CallMemo::Slot* slot = nullptr;
  if (spaceName != nullptr && name != nullptr) {
    slot = &MemoSlot(memo, spaceName, name);
    if (slot->space == spaceName && slot->name == name) return slot->method;
  }
  const NativeMethod* method = FoundBefore(L);
  if (method == nullptr) {
    const NativeNamespace* space = nullptr;
    method = FindNative(L, space);
    if (space == nullptr) luaL_argerror(L, 1, "Unknown namespace");
    if (method == nullptr) {
      PushUnknownMethod(L, CheckName(L, 1), CheckName(L, 2));
      luaL_argerror(L, 2, lua_tostring(L, -1));
    }
    // Refused before it is kept, so that a refused native never takes the quick way.
    if (PushBuildRefusal(L, CheckName(L, 1), CheckName(L, 2), *method)) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
      lua_error(L);
    }
    KeepFound(L, method);
  }
  if (slot != nullptr) *slot = CallMemo::Slot{spaceName, name, method};
  return method;
}

int native_call(lua_State* L) {
  auto* memo = static_cast<CallMemo*>(UpvalueUserdata(L, kMemoUpvalue));
  if (memo == nullptr) {
    CheckCallGate(L, lua_upvalueindex(kGateUpvalue));
    memo = MakeMemo(L);
  }
  if (memo->gate->closing) RaiseGateClosed(L);
  const NativeMethod* method = NamedNative(L, *memo);
  if (method->hash == 0) CheckCallable(L, *method, lua_tostring(L, 1), lua_tostring(L, 2));
  ObjectContext context{lua_upvalueindex(kMetatableUpvalue), lua_upvalueindex(kHandleCacheUpvalue)};
  return CallNativeRecord(L, *method, 3, nullptr, context);
}

int native_info(lua_State* L) {
  const NativeNamespace* space = nullptr;
  const NativeMethod* method = FindNative(L, space);
  if (method == nullptr) return 0;
  lua_createtable(L, 0, 6);
  // The names it has today, which differ from the ones asked for where those
  // are a hash name or an old name.
  const char* spaceName = "?";
  const char* name = "?";
  FindNativeNames(method, spaceName, name);
  lua_pushstring(L, spaceName);
  lua_setfield(L, -2, "namespace");
  lua_pushstring(L, name);
  lua_setfield(L, -2, "name");
  lua_pushfstring(L, "%p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(method->hash)));
  lua_setfield(L, -2, "hash");
  lua_pushnumber(L, method->build);
  lua_setfield(L, -2, "build");
  lua_pushstring(L, GetTypeInfo(method->returns).name);
  lua_setfield(L, -2, "returns");
  if (method->params.empty()) return 1;
  lua_createtable(L, static_cast<int>(method->params.size()), 0);
  int position = 1;
  for (const NativeParam& param : method->params) {
    lua_createtable(L, 0, 2);
    lua_pushstring(L, GetTypeInfo(param.type).name);
    lua_setfield(L, -2, "type");
    lua_pushlstring(L, param.name.data(), param.name.size());
    lua_setfield(L, -2, "name");
    lua_rawseti(L, -2, position++);
  }
  lua_setfield(L, -2, "params");
  return 1;
}

int native_new(lua_State* L) {
  lua_Integer count = luaL_checkinteger(L, 2);
  if (count <= 0) luaL_argerror(L, 2, "count must be > 0");
  NativeType type = GetTypeByName(CheckName(L, 1));
  if (type == NativeType::Unknown) luaL_argerror(L, 1, "invalid type");
  // Both the count and the storage's byte size are kept as 32-bit numbers.
  std::int64_t bytes = count <= INT32_MAX ? static_cast<std::int64_t>(count) * ElementSize(type) : INT64_MAX;
  if (bytes > INT32_MAX) luaL_argerror(L, 2, "count too large: the size in bytes must fit 32 bits");
  const void* source = nullptr;
  if (lua_type(L, 3) == kLuaTypeCdata) source = CheckCdataSource(L, 3, bytes);
  PushOwnedObject(L, type, source, static_cast<std::int32_t>(count), lua_upvalueindex(kMetatableUpvalue));
  return 1;
}

int native_vector(lua_State* L) {
  unsigned char vector[24] = {};
  for (int component = 0; component < 3; ++component) {
    std::uint32_t bits = FloatBits(NarrowToFloat(lua_tonumber(L, component + 1)));
    std::memcpy(vector + 8 * component, &bits, sizeof bits);
  }
  PushOwnedObject(L, NativeType::Vector3, vector, 1, lua_upvalueindex(kMetatableUpvalue));
  return 1;
}

struct WorldPool {
  NativeType type;
  int (*enumerate)(int* handles, int capacity);
  const char* wrongType;
};

const WorldPool kObjects = {NativeType::Object, worldGetAllObjects, "not aObjects pool"};
const WorldPool kPeds = {NativeType::Ped, worldGetAllPeds, "not aPeds pool"};
const WorldPool kPickups = {NativeType::Pickup, worldGetAllPickups, "not aPickups pool"};
const WorldPool kVehicles = {NativeType::Vehicle, worldGetAllVehicles, "not aVehicles pool"};

int EnumeratePool(lua_State* L, const WorldPool& pool) {
  NativeObject* buffer = CheckObjectArgument(L, 1, lua_upvalueindex(kMetatableUpvalue));
  if (buffer->type != pool.type) luaL_argerror(L, 1, pool.wrongType);
  // A pointer of unknown extent has no capacity the host could be given.
  if (buffer->count < 0) luaL_argerror(L, 1, "buffer of unknown size");
  CheckCallGate(L, lua_upvalueindex(kGateUpvalue));
  int written = pool.enumerate(reinterpret_cast<int*>(DataAddress(buffer)), buffer->count);
  lua_pushnumber(L, written);
  return 1;
}

int native_allobjects(lua_State* L) { return EnumeratePool(L, kObjects); }
int native_allpeds(lua_State* L) { return EnumeratePool(L, kPeds); }
int native_allpickups(lua_State* L) { return EnumeratePool(L, kPickups); }
int native_allvehicles(lua_State* L) { return EnumeratePool(L, kVehicles); }

const luaL_Reg native_functions[] = {
    {"call", native_call},
    {"info", native_info},
    {"new", native_new},
    {"vector", native_vector},
    {"allobjects", native_allobjects},
    {"allpeds", native_allpeds},
    {"allpickups", native_allpickups},
    {"allvehicles", native_allvehicles},
    {nullptr, nullptr},
};

}  // namespace

int OpenNative(lua_State* L) {
  NativeStateRefs& refs = CreateStateRefs(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, refs.gateRef);
  int bridge = lua_gettop(L);
  RegisterNativeObject(L);  // the metatable and the handle cache, after the gate
  OpenNamespaceProxies(L, bridge);
  lua_createtable(L, 0, 8);
  for (const luaL_Reg* function = native_functions; function->name != nullptr; ++function) {
    PushBridgeValues(L, bridge);
    int upvalues = kBridgeUpvalueCount;
    if (function->func == native_call) {
      lua_newtable(L);
      lua_pushnil(L);  // the memo, made at the first call
      upvalues += 2;
    }
    lua_pushcclosure(L, function->func, upvalues);
    lua_setfield(L, -2, function->name);
  }
  return 1;
}
