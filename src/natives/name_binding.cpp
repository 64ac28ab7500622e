// Names that miss, on the Lua side. The texts are built with C++ strings,
// which are gone before any Lua error is raised, and a failed allocation
// while building them becomes a Lua error rather than an exception.
//
// Why nil gets a __call: NS.NAME must stay nil for a name the namespace does
// not hold (scripts test natives that way), yet calling it should say what
// the name is not, at the script's line. Calling nil is an error in any case,
// so its metamethod costs nothing on any other path; it raises Lua's own
// message for every nil that no namespace value gave.
#include "natives/name_binding.h"

#include <cstring>
#include <new>
#include <string>

#include "core/logging.h"
#include "natives/name_lookup.h"
#include "natives/native_state.h"

namespace {

// The file the call is written in, as the script's records name it.
std::string CallerSource(lua_State* L) {
  lua_Debug ar;
  if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "S", &ar) == 0) return "?";
  if (ar.source != nullptr && ar.source[0] == '@') return ar.source + 1;
  return ar.short_src;
}

void WarnOldName(lua_State* L, std::string_view space, std::string_view name, const MissingName& now) {
  NativeStateRefs& refs = GetStateRefs(L);
  std::string key = std::string(space) + "." + std::string(name);
  if (!refs.warnedNames.insert(key).second) return;
  LOG(WARNING) << CallerSource(L) << ": " << key << " is now " << now.space << "." << now.name;
}

// Pushes text; false when it could not be built (then nothing is pushed).
template <typename Build>
bool PushBuilt(lua_State* L, Build build) {
  std::string text;
  try {
    text = build();
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (text.empty()) return false;
  lua_pushlstring(L, text.data(), text.size());
  return true;
}

// The __call of nil: (nil, arguments...).
int CallNil(lua_State* L) {
  lua_Debug ar;
  const char* what = "";
  const char* name = nullptr;
  if (lua_getstack(L, 0, &ar) != 0 && lua_getinfo(L, "n", &ar) != 0 && ar.name != nullptr) {
    what = ar.namewhat;
    name = ar.name;
  }
  bool fromNamespace = name != nullptr && (std::strcmp(what, "method") == 0 || std::strcmp(what, "field") == 0);
  NativeStateRefs* refs = fromNamespace ? FindStateRefs(L) : nullptr;
  if (refs != nullptr && refs->missedName == name) {
    std::string_view space = refs->missedSpace;
    std::string_view missed = refs->missedName;
    luaL_where(L, 1);
    if (!PushBuilt(L, [&] { return DescribeUnknownNative(NativeDB, space, missed); })) {
      lua_pushliteral(L, "not enough memory");
    }
    lua_concat(L, 2);
    return lua_error(L);
  }
  if (name != nullptr && what[0] != '\0') return luaL_error(L, "attempt to call %s '%s' (a nil value)", what, name);
  return luaL_error(L, "attempt to call a nil value");
}

}  // namespace

const NativeMethod* BindMissingName(lua_State* L, std::string_view space, std::string_view name) {
  MissingName missing;
  bool resolved = true;
  try {
    missing = ResolveMissingName(NativeDB, space, name);
  } catch (const std::bad_alloc&) {
    resolved = false;
  }
  if (!resolved) luaL_error(L, "not enough memory");
  if (missing.method == nullptr) return nullptr;
  if (missing.renamed) {
    try {
      WarnOldName(L, space, name, missing);
    } catch (const std::bad_alloc&) {
      // The call is bound all the same; only the warning is lost.
    }
  }
  return missing.method;
}

bool PushBuildRefusal(lua_State* L, std::string_view space, std::string_view name, const NativeMethod& method) {
  if (method.build <= 0) return false;
  return PushBuilt(L, [&] { return GameBuildRefusal(space, name, method); });
}

int RaiseRefusal(lua_State* L) {
  luaL_where(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_concat(L, 2);
  return lua_error(L);
}

void NoteMissedName(lua_State* L, std::string_view space, std::string_view name) {
  NativeStateRefs* refs = FindStateRefs(L);
  if (refs == nullptr) return;
  try {
    refs->missedSpace.assign(space.data(), space.size());
    refs->missedName.assign(name.data(), name.size());
  } catch (const std::bad_alloc&) {
    refs->missedName.clear();
  }
}

void PushUnknownMethod(lua_State* L, std::string_view space, std::string_view name) {
  lua_pushliteral(L, "Unknown method");
  if (!PushBuilt(L, [&] { return ExplainUnknownNative(NativeDB, space, name); })) return;
  lua_pushliteral(L, "; ");
  lua_insert(L, -2);
  lua_concat(L, 3);
}

void OpenMissedNameErrors(lua_State* L) {
  lua_pushnil(L);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, CallNil);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}
