// The functions of the module native and its opener.
#include "natives/module_native.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/host_api.h"
#include "natives/call.h"
#include "natives/namespace_proxy.h"
#include "natives/native_db.h"
#include "natives/native_object.h"
#include "natives/native_state.h"
#include "natives/number_conversion.h"

namespace {

// Every function of the module has the state's call gate as its upvalue.
constexpr int kGateUpvalue = 1;

std::string_view CheckName(lua_State* L, int argument) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, argument, &length);
  return {text, length};
}

// Looks up (argument 1, argument 2); null when either is not found.
const NativeMethod* FindNative(lua_State* L, const NativeNamespace*& space) {
  space = NativeDB.GetNamespace(CheckName(L, 1));
  if (space == nullptr) return nullptr;
  return NativeDB.GetMethod(space, CheckName(L, 2));
}

int native_call(lua_State* L) {
  CheckCallGate(L, lua_upvalueindex(kGateUpvalue));
  int top = lua_gettop(L);
  const NativeNamespace* space = nullptr;
  const NativeMethod* method = FindNative(L, space);
  if (space == nullptr) luaL_argerror(L, 1, "Unknown namespace");
  if (method == nullptr) luaL_argerror(L, 2, "Unknown method");
  CheckCallable(L, *method, lua_tostring(L, 1), lua_tostring(L, 2));
  PushArguments(L, *method, top - 2);
  return PushResult(L, *method);
}

int native_info(lua_State* L) {
  const NativeNamespace* space = nullptr;
  const NativeMethod* method = FindNative(L, space);
  if (method == nullptr) return 0;
  lua_createtable(L, 0, 4);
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
  PushOwnedObject(L, type, source, static_cast<std::int32_t>(count));
  return 1;
}

int native_vector(lua_State* L) {
  unsigned char vector[24] = {};
  for (int component = 0; component < 3; ++component) {
    std::uint32_t bits = FloatBits(NarrowToFloat(lua_tonumber(L, component + 1)));
    std::memcpy(vector + 8 * component, &bits, sizeof bits);
  }
  PushOwnedObject(L, NativeType::Vector3, vector, 1);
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
  NativeObject* buffer = CheckObjectArgument(L, 1);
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
  refs.proxyRef = OpenNamespaceProxies(L);
  RegisterNativeObject(L);
  lua_createtable(L, 0, 8);
  for (const luaL_Reg* function = native_functions; function->name != nullptr; ++function) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, refs.gateRef);
    lua_pushcclosure(L, function->func, 1);
    lua_setfield(L, -2, function->name);
  }
  return 1;
}
