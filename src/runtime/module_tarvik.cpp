// The Lua module tarvik. Every function carries its script and the state's
// object bridge (the NativeObject metatable and the handle cache) as
// upvalues, so that values can be packed for and unpacked from other scripts.
#include "runtime/module_tarvik.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/key_states.h"
#include "luajit/threads_in_place.h"
#include "natives/native_object.h"
#include "natives/native_state.h"
#include "luajit/stack_numbers.h"
#include "runtime/export_call_stack.h"
#include "runtime/key_bindings.h"
#include "runtime/lua_script.h"
#include "runtime/saved_data.h"
#include "runtime/saved_values.h"
#include "runtime/script_events.h"
#include "runtime/script_values.h"

const char kScriptOfStateKey = 0;
ScriptFinder FindScriptToCall = nullptr;

namespace {

enum Upvalue {
  kScriptUpvalue = 1,
  kMetatableUpvalue,
  kCacheUpvalue,
  kThreadMetatableUpvalue,
  kKeyMetatableUpvalue,
  kUpvalueCount
};
constexpr int kMetatable = lua_upvalueindex(kMetatableUpvalue);
constexpr int kCache = lua_upvalueindex(kCacheUpvalue);

// Registry key of the state's bridge table {metatable, cache}.
const char kBridgeKey = 0;
const char kThreadMetatableName[] = "tarvik.thread";
const char kKeyMetatableName[] = "tarvik.key";

// The deepest chain of export calls (A calls B, which calls A, ...).
constexpr int kMaxExportDepth = 16;
int ExportDepth = 0;
// Each level of export calls packs into buffers of its own.
struct CallBuffers {
  std::string arguments;
  std::string results;
  std::string error;
};
CallBuffers Buffers[kMaxExportDepth];

LuaScript* CheckScript(lua_State* L) {
  auto* script = static_cast<LuaScript*>(UpvalueLightUserdata(L, kScriptUpvalue));
  if (script == nullptr) luaL_error(L, "tarvik is available to scripts only");
  return script;
}

int MetatableIndex(lua_State* L) { return lua_istable(L, kMetatable) ? kMetatable : 0; }

// The NativeObject metatable's index for packing: 0 when the state has none.
bool Pack(lua_State* L, int first, std::string& out, PackFailure& failure, std::size_t limit = SIZE_MAX) {
  return PackValues(L, first, lua_gettop(L), MetatableIndex(L), out, failure, limit);
}

// ---- threads ----

struct ThreadHandle {
  ScriptThreads::Id id;
};

ThreadHandle* CheckThreadHandle(lua_State* L) {
  return static_cast<ThreadHandle*>(luaL_checkudata(L, 1, kThreadMetatableName));
}

int tarvik_thread(lua_State* L) {
  LuaScript* script = CheckScript(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  int count = lua_gettop(L);
  lua_State* thread = lua_newthread(L);
  lua_insert(L, 1);
  lua_xmove(L, thread, count);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  auto* handle = static_cast<ThreadHandle*>(lua_newuserdata(L, sizeof(ThreadHandle)));
  handle->id = 0;
  lua_pushvalue(L, lua_upvalueindex(kThreadMetatableUpvalue));
  lua_setmetatable(L, -2);
  bool added = true;
  try {
    handle->id = script->Tasks().threads.Add(ref, thread);
  } catch (...) {
    added = false;
  }
  if (!added) {
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    return luaL_error(L, "not enough memory");
  }
  return 1;
}

// Every frame of every waiting thread comes through here: its script and a
// number of milliseconds are read in place, the API checks the rest.
int tarvik_wait(lua_State* L) {
  LuaScript* script = CheckScript(L);
  lua_Number ms = StackType(L, 1) == LUA_TNUMBER ? StackNumber(L, 1) : luaL_checknumber(L, 1);
  luaL_argcheck(L, ms >= 0, 1, "must be 0 or more milliseconds");
  ScriptTasks& tasks = script->Tasks();
  if (tasks.resumingState != L) return luaL_error(L, "tarvik.wait can only be called from a tarvik.thread");
  tasks.waitMs = ms;
  return lua_yield(L, 0);
}

int thread_alive(lua_State* L) {
  ThreadHandle* handle = CheckThreadHandle(L);
  LuaScript* script = CheckScript(L);
  lua_pushboolean(L, script->Tasks().threads.Alive(handle->id));
  return 1;
}

int thread_cancel(lua_State* L) {
  ThreadHandle* handle = CheckThreadHandle(L);
  LuaScript* script = CheckScript(L);
  int ref = script->Tasks().threads.Remove(handle->id);
  if (ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  return 0;
}

int thread_tostring(lua_State* L) {
  CheckThreadHandle(L);
  lua_pushfstring(L, "tarvik.thread: %p", lua_topointer(L, 1));
  return 1;
}

// ---- events ----

// Pushes the table of the registry reference, made when missing.
void PushOwnTable(lua_State* L, int& ref) {
  if (ref != LUA_NOREF) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    return;
  }
  lua_newtable(L);
  lua_pushvalue(L, -1);
  ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The position of fn in the handler list on top of the stack, or 0.
int FindHandler(lua_State* L, int fn) {
  int count = static_cast<int>(lua_objlen(L, -1));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, -1, i);
    bool same = lua_rawequal(L, -1, fn) != 0;
    lua_pop(L, 1);
    if (same) return i;
  }
  return 0;
}

// The name is kept with its length: a name is any Lua string, zero bytes and all.
bool RememberEventName(ScriptTasks& tasks, const char* name, std::size_t length, bool listening) {
  try {
    if (listening) tasks.eventNames.emplace(name, length);
    else tasks.eventNames.erase(std::string(name, length));
    return true;
  } catch (...) {
    return false;
  }
}

int tarvik_on(lua_State* L) {
  LuaScript* script = CheckScript(L);
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  ScriptTasks& tasks = script->Tasks();
  PushOwnTable(L, tasks.handlersRef);
  lua_pushvalue(L, 1);
  lua_rawget(L, 3);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, 3);
  }
  if (FindHandler(L, 2) == 0) {
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  }
  if (!RememberEventName(tasks, name, length, true)) return luaL_error(L, "not enough memory");
  return 0;
}

int tarvik_off(lua_State* L) {
  LuaScript* script = CheckScript(L);
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  ScriptTasks& tasks = script->Tasks();
  if (tasks.handlersRef == LUA_NOREF) return 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, tasks.handlersRef);
  lua_pushvalue(L, 1);
  lua_rawget(L, 3);
  if (lua_isnil(L, -1)) return 0;
  int position = FindHandler(L, 2);
  if (position == 0) return 0;
  int count = static_cast<int>(lua_objlen(L, -1));
  for (int i = position; i < count; ++i) {
    lua_rawgeti(L, -1, i + 1);
    lua_rawseti(L, -2, i);
  }
  lua_pushnil(L);
  lua_rawseti(L, -2, count);
  if (count > 1) return 0;
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  lua_rawset(L, 3);
  RememberEventName(tasks, name, length, false);
  return 0;
}

bool QueueEvent(const char* name, std::size_t nameLength, std::size_t offset) {
  try {
    PendingEvents.events.push_back({std::string(name, nameLength), offset, PendingEvents.data.size() - offset});
    PendingEvents.nameBytes += nameLength;
    return true;
  } catch (...) {
    return false;
  }
}

int tarvik_emit(lua_State* L) {
  CheckScript(L);
  std::size_t nameLength = 0;
  const char* name = luaL_checklstring(L, 1, &nameLength);
  if (PendingEvents.events.size() >= kMaxEventsPerFrame) return luaL_error(L, "too many events this frame");
  std::size_t used = PendingEvents.Bytes() + nameLength;
  if (used > kMaxEventBytesPerFrame) return luaL_error(L, "too many events this frame");
  std::size_t offset = PendingEvents.data.size();
  PackFailure failure;
  // Packing stops at the frame's bound, so a huge value costs no more than that.
  bool packed = Pack(L, 2, PendingEvents.data, failure, offset + (kMaxEventBytesPerFrame - used));
  bool large = !packed || PendingEvents.data.size() - offset > kKeptBufferBytes;
  if (large && PendingEvents.data.capacity() > kKeptBufferBytes) PendingEvents.heldLargeValue = true;
  if (!packed) {
    if (failure.overLimit) return luaL_error(L, "too many events this frame");
    RaiseCannotSend(L, failure);
    return 0;
  }
  if (!QueueEvent(name, nameLength, offset)) {
    PendingEvents.data.resize(offset);
    return luaL_error(L, "not enough memory");
  }
  return 0;
}

// ---- exports ----

// Notes that name's export is in slot; false when there is no memory for it.
bool NoteExport(ScriptTasks& tasks, const char* name, std::size_t length, int slot) {
  try {
    tasks.exports.insert_or_assign(std::string(name, length), ScriptTasks::Export{slot, true});
    return true;
  } catch (...) {
    return false;
  }
}

int tarvik_export(lua_State* L) {
  LuaScript* script = CheckScript(L);
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  ScriptTasks& tasks = script->Tasks();
  auto found = tasks.exports.find(std::string_view(name, length));
  bool known = found != tasks.exports.end();
  if (!known && lua_isnil(L, 2)) return 0;
  int slot = known ? found->second.slot : tasks.nextExportSlot;
  ForgetCallTargets();
  script->PushCallsTable(L);
  lua_pushvalue(L, 2);
  // Running out of memory here leaves everything as it was.
  lua_rawseti(L, 3, slot);
  if (known) {
    found->second.set = !lua_isnil(L, 2);
    return 0;
  }
  if (!NoteExport(tasks, name, length, slot)) {
    // Clearing a key that is there allocates nothing.
    lua_pushnil(L);
    lua_rawseti(L, 3, slot);
    return luaL_error(L, "not enough memory");
  }
  ++tasks.nextExportSlot;
  return 0;
}

// What tarvik.call found for a file name and an export name: the script and
// the slot of its export (kNoExport when it exports no such name), kept
// while the generation it was found in lasts. A repeated call then neither
// searches the registry, whose names are compared as the platform compares
// file names, nor looks the export up.
struct CallTarget {
  std::uint64_t generation = 0;
  std::string file;
  std::string name;
  LuaScript* callee = nullptr;
  int slot = ScriptTasks::kNoExport;
};

// A few slots, picked by the addresses of the caller's name strings, so that
// a loop that calls several exports keeps them all; the names' bytes decide
// whether a slot holds them.
constexpr std::size_t kCallTargetSlots = 16;
CallTarget CallTargets[kCallTargetSlots];
std::uint64_t CallTargetsGeneration = 1;

CallTarget& SlotOf(const char* file, const char* name) {
  auto bits = reinterpret_cast<std::uintptr_t>(file) ^ (reinterpret_cast<std::uintptr_t>(name) >> 4);
  return CallTargets[(bits >> 4) % kCallTargetSlots];
}

// Compared here rather than by memcmp: names are short, and a call of the C
// library would cost a call as much as the rest of its look-up.
bool Holds(const std::string& kept, const char* text, std::size_t length) {
  if (kept.size() != length) return false;
  const char* at = kept.data();
  for (; length >= sizeof(std::uint64_t); length -= sizeof(std::uint64_t)) {
    std::uint64_t keptWord = 0;
    std::uint64_t textWord = 0;
    std::memcpy(&keptWord, at, sizeof keptWord);
    std::memcpy(&textWord, text, sizeof textWord);
    if (keptWord != textWord) return false;
    at += sizeof keptWord;
    text += sizeof textWord;
  }
  for (; length > 0; --length) {
    if (*at++ != *text++) return false;
  }
  return true;
}

// Fills the slot; left empty when there is no memory for the names.
void Remember(CallTarget& slot, const char* file, std::size_t fileLength, const char* name, std::size_t nameLength,
              LuaScript* callee, int exportSlot) {
  slot.generation = 0;
  try {
    slot.file.assign(file, fileLength);
    slot.name.assign(name, nameLength);
  } catch (...) {
    return;
  }
  slot.callee = callee;
  slot.slot = exportSlot;
  slot.generation = CallTargetsGeneration;
}

// Raises "<what><the string at index><after>" with the position that
// luaL_error gives: names are Lua strings, and keep any zero bytes in them.
int RaiseWithName(lua_State* L, const char* what, int index, const char* after) {
  luaL_where(L, 1);
  lua_pushstring(L, what);
  lua_pushvalue(L, index);
  lua_pushstring(L, after);
  lua_concat(L, 4);
  return lua_error(L);
}

// The script a file name leads to (null: none); false when looking for it
// ran out of memory.
bool FindCallee(const char* file, std::size_t fileLength, LuaScript*& callee) {
  try {
    callee = FindScriptToCall != nullptr ? FindScriptToCall(std::string_view(file, fileLength)) : nullptr;
    return true;
  } catch (...) {
    return false;
  }
}

// What a call goes to: the script, and its export's slot or kNoExport.
struct Target {
  LuaScript* callee;
  int slot;
};

// Finds the script and the export that the names lead to, or raises the
// caller's error when there is no such script.
Target FindCallTarget(lua_State* L, const char* file, std::size_t fileLength, const char* name,
                      std::size_t nameLength) {
  CallTarget& slot = SlotOf(file, name);
  if (slot.generation == CallTargetsGeneration && Holds(slot.file, file, fileLength) &&
      Holds(slot.name, name, nameLength)) {
    return {slot.callee, slot.slot};
  }
  LuaScript* callee = nullptr;
  if (!FindCallee(file, fileLength, callee)) luaL_error(L, "not enough memory");
  if (callee == nullptr) RaiseWithName(L, "no script ", 1, "");
  Target target = {callee, callee->Tasks().ExportSlot(std::string_view(name, nameLength))};
  Remember(slot, file, fileLength, name, nameLength, callee, target.slot);
  return target;
}

// Raises the caller's error when the callee cannot be called now.
void CheckCallable(lua_State* L, LuaScript* caller, LuaScript* callee) {
  bool callable = !caller->Tasks().closing && !callee->Tasks().closing && callee->IsEnabled();
  if (!callable) luaL_error(L, "%s is disabled", callee->FileNameText());
}

// How the arguments from first on travel: as scalars when there are at most
// kMaxScalarArguments and every one is nil, a boolean or a number; straight
// from the caller's stack when there are strings among them too (kPlain);
// packed otherwise.
enum class ArgumentKind { kScalar, kPlain, kPacked };

ArgumentKind KindOfArguments(lua_State* L, ExportCall& call) {
  if (ReadScalarArguments(L, call)) return ArgumentKind::kScalar;
  for (int index = call.first, top = lua_gettop(L); index <= top; ++index) {
    int type = lua_type(L, index);
    if (type != LUA_TNIL && type != LUA_TBOOLEAN && type != LUA_TNUMBER && type != LUA_TSTRING) {
      return ArgumentKind::kPacked;
    }
  }
  return ArgumentKind::kPlain;
}

// Up to kMaxPlainResults scalars fit in the LUA_MINSTACK slots of the call.
int PushResults(lua_State* L, const ExportCall& call, const CallBuffers& buffers) {
  if (call.plainCount < 0) {
    lua_settop(L, 0);
    return UnpackValues(L, buffers.results.data(), buffers.results.size(), MetatableIndex(L),
                        lua_istable(L, kCache) ? kCache : 0);
  }
  PushScalars(L, call.plainResults, call.plainCount);
  return call.plainCount;
}

int tarvik_call(lua_State* L) {
  LuaScript* caller = CheckScript(L);
  std::size_t fileLength = 0;
  std::size_t nameLength = 0;
  const char* file = CheckCallName(L, 1, fileLength);
  const char* name = CheckCallName(L, 2, nameLength);
  if (ExportDepth >= kMaxExportDepth) return luaL_error(L, "exports nested too deep");
  Target target = FindCallTarget(L, file, fileLength, name, nameLength);
  LuaScript* callee = target.callee;
  CheckCallable(L, caller, callee);
  CallBuffers& buffers = Buffers[ExportDepth];
  ExportCall call;
  call.name = name;
  call.slot = target.slot;
  call.from = L;
  call.first = 3;
  call.count = ValuesFrom(L, call.first);
  call.packedResults = &buffers.results;
  call.error = &buffers.error;
  ReleaseLargeBuffer(buffers.results);
  ArgumentKind kind = KindOfArguments(L, call);
  // A script calling its own export runs it above this very call, where the
  // arguments are out of the export's reach: its strings go packed.
  if (kind == ArgumentKind::kPlain && callee == caller) kind = ArgumentKind::kPacked;
  call.scalarArguments = kind == ArgumentKind::kScalar;
  if (kind == ArgumentKind::kPacked) {
    ReleaseLargeBuffer(buffers.arguments);
    PackFailure failure;
    if (!Pack(L, 3, buffers.arguments, failure)) {
      ReleaseLargeBuffer(buffers.arguments);
      RaiseCannotSend(L, failure);
      return 0;
    }
    call.packedArguments = &buffers.arguments;
  }
  ++ExportDepth;
  ExportOutcome outcome = callee->CallExport(call);
  --ExportDepth;
  if (call.packedArguments != nullptr) ReleaseLargeBuffer(buffers.arguments);
  if (outcome == ExportOutcome::kReturned) {
    int count = PushResults(L, call, buffers);
    if (call.plainCount < 0) ReleaseLargeBuffer(buffers.results);
    return count;
  }
  ReleaseLargeBuffer(buffers.results);
  switch (outcome) {
    case ExportOutcome::kReturned: break;
    case ExportOutcome::kNoExport:
      lua_pushfstring(L, "%s exports no '", callee->FileNameText());
      return RaiseWithName(L, lua_tostring(L, -1), 2, "'");
    case ExportOutcome::kDisabled: return luaL_error(L, "%s is disabled", callee->FileNameText());
    case ExportOutcome::kPaused: return luaL_error(L, "%s is paused in the debugger", callee->FileNameText());
    case ExportOutcome::kFailed: break;
  }
  lua_pushfstring(L, "%s: ", callee->FileNameText());
  lua_pushlstring(L, buffers.error.data(), buffers.error.size());
  ReleaseLargeBuffer(buffers.error);
  lua_concat(L, 2);
  return lua_error(L);
}

// ---- keys ----

// A key object names its key by index in the script's list and by the list's
// generation, which a reload moves on.
struct KeyHandle {
  std::size_t index;
  std::uint32_t generation;
};

ScriptKey& CheckKey(lua_State* L) {
  auto* handle = static_cast<KeyHandle*>(luaL_checkudata(L, 1, kKeyMetatableName));
  ScriptKey* key = CheckScript(L)->Tasks().keys.At(handle->index, handle->generation);
  if (key == nullptr) luaL_error(L, "this key was declared before the script was reloaded: declare it again");
  return *key;
}

int tarvik_key(lua_State* L) {
  LuaScript* script = CheckScript(L);
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  luaL_argcheck(L, length > 0, 1, "must not be empty");
  // Settings.json keeps the binding under the name, and JSON holds UTF-8 text only.
  luaL_argcheck(L, IsUtf8Text(name, length), 1, "must be UTF-8 text");
  lua_Integer code = luaL_checkinteger(L, 2);
  luaL_argcheck(L, code >= static_cast<lua_Integer>(kFirstKeyCode) && code <= static_cast<lua_Integer>(kLastKeyCode),
                2, "must be a key code from 1 to 254");
  auto* handle = static_cast<KeyHandle*>(lua_newuserdata(L, sizeof(KeyHandle)));
  lua_pushvalue(L, lua_upvalueindex(kKeyMetatableUpvalue));
  lua_setmetatable(L, -2);
  ScriptKeys& keys = script->Tasks().keys;
  bool declared = true;
  try {
    handle->index = keys.Declare(script->GetFileName(), std::string(name, length), static_cast<DWORD>(code));
  } catch (...) {
    declared = false;
  }
  if (!declared) return luaL_error(L, "not enough memory");
  handle->generation = keys.Generation();
  return 1;
}

int key_down(lua_State* L) {
  ScriptKey& key = CheckKey(L);
  lua_pushboolean(L, !key.HeldByMenu() && IsKeyDown(key.code));
  return 1;
}

int key_pressed(lua_State* L) {
  ScriptKey& key = CheckKey(L);
  lua_pushboolean(L, !key.HeldByMenu() && TakeKeyPress(key.code, key.pressSeen));
  return 1;
}

int key_released(lua_State* L) {
  ScriptKey& key = CheckKey(L);
  lua_pushboolean(L, !key.HeldByMenu() && TakeKeyRelease(key.code, key.releaseSeen));
  return 1;
}

int key_code(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(CheckKey(L).code));
  return 1;
}

int key_tostring(lua_State* L) {
  auto* handle = static_cast<KeyHandle*>(luaL_checkudata(L, 1, kKeyMetatableName));
  LuaScript* script = CheckScript(L);
  ScriptKey* key = script->Tasks().keys.At(handle->index, handle->generation);
  if (key == nullptr) {
    lua_pushliteral(L, "tarvik.key: (declared before a reload)");
    return 1;
  }
  // Copied out of the std::string before any Lua call that could raise.
  char codeName[64] = "";
  try {
    std::snprintf(codeName, sizeof codeName, "%s", KeyCodeName(key->code).c_str());
  } catch (...) {
    codeName[0] = '\0';
  }
  lua_pushfstring(L, "tarvik.key: %s (%s)", key->name.c_str(), codeName);
  return 1;
}

// ---- saved data ----

// The packed value being saved or loaded, kept here so that no buffer of a
// call is left behind when a Lua error leaves it; also the text of a problem
// on its way to the script.
std::string SavedBuffer;

// The JSON of a packed value is never shorter than a ninth of it (an array
// of small integers: 18 packed bytes for "0,"), so a value whose packing
// passes this bound is too large to save, and is refused before it is all
// copied.
constexpr std::size_t kMaxSavedPackedBytes = 10 * kMaxSavedDataBytes;

// Pushes nil and the problem, taken out of its std::string first (which is
// left empty, holding no memory), so that no heap text is held by a local
// while the state allocates.
int PushSaveProblem(lua_State* L, std::string& problem) {
  std::string().swap(SavedBuffer);
  SavedBuffer.swap(problem);
  lua_pushnil(L);
  lua_pushlstring(L, SavedBuffer.data(), SavedBuffer.size());
  return 2;
}

const char* NumberName(double number) {
  if (std::isnan(number)) return "nan";
  return number > 0 ? "inf" : "-inf";
}

int tarvik_save(lua_State* L) {
  LuaScript* script = CheckScript(L);
  luaL_checkany(L, 1);
  lua_settop(L, 1);
  ReleaseLargeBuffer(SavedBuffer);
  PackFailure failure;
  bool packed = PackValues(L, 1, 1, 0, SavedBuffer, failure, kMaxSavedPackedBytes);
  if (!packed) ReleaseLargeBuffer(SavedBuffer);
  if (!packed && failure.overLimit) {
    return luaL_error(L, "saved data too large (more than %d bytes, at most %d)", static_cast<int>(kMaxSavedDataBytes),
                      static_cast<int>(kMaxSavedDataBytes));
  }
  if (!packed) return luaL_argerror(L, 1, lua_pushfstring(L, "cannot save a %s", failure.what));
  SaveResult result = SaveData(script->GetFileName(), SavedBuffer, script->Tasks().savedData);
  ReleaseLargeBuffer(SavedBuffer);
  if (result.outcome == SaveOutcome::kSaved) {
    lua_pushboolean(L, 1);
    return 1;
  }
  if (result.outcome == SaveOutcome::kFailed) return PushSaveProblem(L, result.problem);
  // A refused value's result holds no text, so nothing is left behind by the error.
  if (result.outcome == SaveOutcome::kNotFinite) {
    return luaL_argerror(L, 1, lua_pushfstring(L, "cannot save the number %s: only finite numbers",
                                               NumberName(result.number)));
  }
  char size[32];
  std::snprintf(size, sizeof size, "%zu", result.size);
  return luaL_error(L, "saved data too large (%s bytes, at most %d)", size, static_cast<int>(kMaxSavedDataBytes));
}

int tarvik_load(lua_State* L) {
  LuaScript* script = CheckScript(L);
  LoadedData loaded = LoadSavedData(script->GetFileName(), script->Tasks().savedData);
  if (loaded.outcome == LoadOutcome::kNothing) {
    lua_pushnil(L);
    return 1;
  }
  if (loaded.outcome == LoadOutcome::kDamaged) return PushSaveProblem(L, loaded.problem);
  ReleaseLargeBuffer(SavedBuffer);
  SavedBuffer.swap(loaded.packed);
  loaded = LoadedData{};
  lua_settop(L, 0);
  int count = UnpackValues(L, SavedBuffer.data(), SavedBuffer.size(), 0, 0);
  ReleaseLargeBuffer(SavedBuffer);
  return count;
}

const luaL_Reg tarvik_functions[] = {
    {"thread", tarvik_thread}, {"wait", tarvik_wait}, {"on", tarvik_on},         {"off", tarvik_off},
    {"emit", tarvik_emit},     {"export", tarvik_export}, {"call", tarvik_call}, {"key", tarvik_key},
    {"save", tarvik_save},     {"load", tarvik_load},     {nullptr, nullptr},
};

const luaL_Reg thread_methods[] = {
    {"alive", thread_alive},
    {"cancel", thread_cancel},
    {nullptr, nullptr},
};

const luaL_Reg key_methods[] = {
    {"down", key_down}, {"pressed", key_pressed}, {"released", key_released}, {"code", key_code}, {nullptr, nullptr},
};

// A metatable for handles whose methods, and __tostring, are closures over
// the script like the module's functions. Leaves it on the stack.
void NewHandleMetatable(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction tostring, int script) {
  luaL_newmetatable(L, name);
  int metatable = lua_gettop(L);
  lua_newtable(L);
  for (const luaL_Reg* method = methods; method->name != nullptr; ++method) {
    lua_pushvalue(L, script);
    lua_pushcclosure(L, method->func, 1);
    lua_setfield(L, -2, method->name);
  }
  lua_setfield(L, metatable, "__index");
  lua_pushvalue(L, script);
  lua_pushcclosure(L, tostring, 1);
  lua_setfield(L, metatable, "__tostring");
  lua_pushliteral(L, "none of your business");
  lua_setfield(L, metatable, "__metatable");
}

}  // namespace

void ForgetCallTargets() { ++CallTargetsGeneration; }

void PushObjectBridge(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kBridgeKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, -1, 1);
  lua_rawgeti(L, -2, 2);
  lua_remove(L, -3);
}

int OpenTarvik(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kScriptOfStateKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  int script = lua_gettop(L);
  // The bridge: the NativeObject metatable and the handle cache that the
  // module native made, the cache found through native.call's upvalues.
  int top = lua_gettop(L);
  luaL_getmetatable(L, kNativeObjectMetatable);
  lua_pushnil(L);
  lua_getglobal(L, "native");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "call");
    if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, kHandleCacheUpvalue) != nullptr) lua_replace(L, top + 2);
  }
  lua_settop(L, top + 2);
  int metatable = top + 1;
  lua_pushlightuserdata(L, const_cast<char*>(&kBridgeKey));
  lua_createtable(L, 2, 0);
  lua_pushvalue(L, metatable);
  lua_rawseti(L, -2, 1);
  lua_pushvalue(L, metatable + 1);
  lua_rawseti(L, -2, 2);
  lua_rawset(L, LUA_REGISTRYINDEX);

  NewHandleMetatable(L, kThreadMetatableName, thread_methods, thread_tostring, script);
  int threadMetatable = lua_gettop(L);
  NewHandleMetatable(L, kKeyMetatableName, key_methods, key_tostring, script);
  int keyMetatable = lua_gettop(L);

  lua_createtable(L, 0, 11);
  for (const luaL_Reg* function = tarvik_functions; function->name != nullptr; ++function) {
    lua_pushvalue(L, script);
    lua_pushvalue(L, metatable);
    lua_pushvalue(L, metatable + 1);
    lua_pushvalue(L, threadMetatable);
    lua_pushvalue(L, keyMetatable);
    lua_pushcclosure(L, function->func, kUpvalueCount - 1);
    lua_setfield(L, -2, function->name);
  }
  return 1;
}
