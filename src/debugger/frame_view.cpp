// FrameInspector (frame_view.h).
#include "debugger/frame_view.h"

#include <cstdio>

#include "core/precise_clock.h"

namespace {

// Reads and changes the variables of a Lua frame and evaluates expressions against it, with JSON
// as the result. AddScope hands out scopes and tables as numbers; Variables and SetVariable look
// them up again, and Reset voids them all. FrameSlots lists a frame's names, while PushSlot and
// StoreSlot move single values between the frame's thread and L, where the work is done. Script
// code runs through Call, which catches errors and lets the hang guard break it off.
constexpr std::size_t kMaxShownString = 4096;
constexpr int kMaxVariables = 2000;

// The environment an expression runs in: the frame's names first, then the
// script's globals. vars holds the names' values, names which names exist.
constexpr char kMakeEnvironment[] = R"(
local vars, names, globals, writable = ...
return setmetatable({}, {
  __index = function(_, key)
    if names[key] then return vars[key] end
    return globals[key]
  end,
  __newindex = function(_, key, value)
    if not writable then error("assignments are allowed in the debug console only", 2) end
    if names[key] then vars[key] = value else globals[key] = value end
  end,
})
)";

// Lua names its internal slots in parentheses, such as (for index); no script variable can have
// such a name, so they are hidden.
bool IsTemporary(const char* name) { return name == nullptr || name[0] == '(' || name[0] == '\0'; }

}  // namespace

void FrameInspector::Reset(lua_State* state, const GuardedStep* step) {
  // Released through the old L, so that state must still be open here. Numbering then starts at 1
  // again, and references given out earlier must not be used any more.
  if (L != nullptr && valuesRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, valuesRef);
  valuesRef = LUA_NOREF;
  L = state;
  guard = step;
  scopes.clear();
  hookLocals.clear();
  hookThread = nullptr;
}

// References start at 1, since 0 tells the client there is nothing to expand; reference n is
// scopes[n - 1].
int FrameInspector::AddScope(const VariableScope& scope) {
  scopes.push_back(scope);
  return static_cast<int>(scopes.size());
}

// Expects the function and its arguments on top of L. Success leaves the results there; failure
// leaves nothing and puts the text in error.
bool FrameInspector::Call(int argCount, int results, std::string& error) {
  HangGuardEnter(guard, PreciseTicks());
  int status = lua_pcall(L, argCount, results, 0);
  // Runs whatever the status, so that the Enter above has its Leave, and tells whether the guard
  // broke the call off.
  bool stopped = HangGuardLeave();
  if (status == 0) return true;
  // Null when the error value is neither a string nor a number, such as a table. The text is
  // copied before the pop, after which Lua may free it.
  const char* text = lua_tostring(L, -1);
  error = stopped ? HangGuardMessage() : (text != nullptr ? text : "error without a message");
  lua_pop(L, 1);
  return false;
}

// Returns names and indexes only; PushSlot fetches the values. A level that does not exist gives
// an empty list.
std::vector<FrameInspector::Slot> FrameInspector::FrameSlots(lua_State* thread, int level, bool upvalues) {
  std::vector<Slot> slots;
  lua_Debug ar;
  if (!lua_getstack(thread, level, &ar)) return slots;
  if (upvalues) {
    lua_getinfo(thread, "f", &ar);
    for (int i = 1;; ++i) {
      const char* name = lua_getupvalue(thread, -1, i);
      if (name == nullptr) break;
      lua_pop(thread, 1);
      slots.push_back({Slot::Kind::kUpvalue, i, name[0] != '\0' ? name : "?"});
    }
    lua_pop(thread, 1);
    return slots;
  }
  if (thread == hookThread && level == 0) {
    for (const HookLocal& local : hookLocals) slots.push_back({Slot::Kind::kLocal, local.slot, local.name});
    return slots;
  }
  for (int i = 1;; ++i) {
    const char* name = lua_getlocal(thread, &ar, i);
    if (name == nullptr) break;
    lua_pop(thread, 1);
    if (!IsTemporary(name)) slots.push_back({Slot::Kind::kLocal, i, name});
  }
  return slots;
}

// Leaves exactly one value on L, nil when the frame or slot is gone, so callers can pop without
// checking.
void FrameInspector::PushSlot(lua_State* thread, int level, const Slot& slot) {
  lua_Debug ar;
  bool pushed = false;
  if (lua_getstack(thread, level, &ar)) {
    if (slot.kind == Slot::Kind::kLocal) {
      pushed = lua_getlocal(thread, &ar, slot.index) != nullptr;
    } else {
      lua_getinfo(thread, "f", &ar);
      pushed = lua_getupvalue(thread, -1, slot.index) != nullptr;
      lua_remove(thread, pushed ? -2 : -1);
    }
  }
  if (!pushed) {
    lua_pushnil(L);
    return;
  }
  lua_xmove(thread, L, 1);
}

// Takes the value off L whether or not it can be stored.
bool FrameInspector::StoreSlot(lua_State* thread, int level, const Slot& slot) {
  lua_Debug ar;
  if (!lua_getstack(thread, level, &ar)) {
    lua_pop(L, 1);
    return false;
  }
  lua_xmove(L, thread, 1);
  if (slot.kind == Slot::Kind::kLocal) return lua_setlocal(thread, &ar, slot.index) != nullptr;
  lua_getinfo(thread, "f", &ar);
  // lua_setupvalue wants the value on top and the function below it. It pops the value only on
  // success, hence one or two pops afterwards.
  lua_insert(thread, -2);
  bool stored = lua_setupvalue(thread, -2, slot.index) != nullptr;
  lua_pop(thread, stored ? 1 : 2);
  return stored;
}

// The value at index as the client shows it; a table gets a reference.
nlohmann::json FrameInspector::Describe(const std::string& name, int index) {
  // Made absolute, as the pushes below would shift a negative index: with 5 values on the stack,
  // -1 becomes 5. Pseudo-indices such as LUA_GLOBALSINDEX must not be passed.
  if (index < 0) index = lua_gettop(L) + index + 1;
  nlohmann::json variable = {{"name", name}, {"variablesReference", 0}};
  int type = lua_type(L, index);
  std::string text;
  switch (type) {
    case LUA_TNIL: text = "nil"; break;
    case LUA_TBOOLEAN: text = lua_toboolean(L, index) ? "true" : "false"; break;
    case LUA_TNUMBER: {
      char number[64];
      std::snprintf(number, sizeof number, "%.14g", lua_tonumber(L, index));
      text = number;
      break;
    }
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* chars = lua_tolstring(L, index, &length);
      std::string shown(chars, length < kMaxShownString ? length : kMaxShownString);
      text = "\"" + shown + "\"";
      if (length > kMaxShownString) text += "...";
      break;
    }
    default: {
      // tostring may run a __tostring of the script's: protected and guarded.
      int top = lua_gettop(L);
      text = lua_typename(L, type);
      lua_getglobal(L, "tostring");
      if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        break;
      }
      lua_pushvalue(L, index);
      std::string error;
      if (Call(1, 1, error) && lua_isstring(L, -1)) {
        std::size_t length = 0;
        const char* chars = lua_tolstring(L, -1, &length);
        text.assign(chars, length < kMaxShownString ? length : kMaxShownString);
      }
      lua_settop(L, top);
      break;
    }
  }
  variable["value"] = text;
  variable["type"] = type == 10 ? "cdata" : lua_typename(L, type);
  if (type == LUA_TTABLE) {
    // One registry table holds the tables shown, so that they are not collected while the client
    // may still expand them; it lives until Reset.
    if (valuesRef == LUA_NOREF) {
      lua_newtable(L);
      valuesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, valuesRef);
    lua_pushvalue(L, index);
    int key = luaL_ref(L, -2);
    lua_pop(L, 1);
    VariableScope scope{VariableScope::Kind::kValue};
    scope.valueRef = key;
    variable["variablesReference"] = AddScope(scope);
    int length = static_cast<int>(lua_objlen(L, index));
    if (length > 0) variable["indexedVariables"] = length;
  }
  return variable;
}

nlohmann::json FrameInspector::Variables(int reference, int start, int count) {
  nlohmann::json list = nlohmann::json::array();
  if (!Has(reference)) return list;
  // A copy, not a reference: Describe may add a scope for a nested table and so move the vector's
  // storage.
  VariableScope scope = scopes[reference - 1];
  if (start < 0) start = 0;
  if (count <= 0 || count > kMaxVariables) count = kMaxVariables;
  int top = lua_gettop(L);
  if (scope.kind == VariableScope::Kind::kLocals || scope.kind == VariableScope::Kind::kUpvalues) {
    std::vector<Slot> slots = FrameSlots(scope.thread, scope.level, scope.kind == VariableScope::Kind::kUpvalues);
    for (std::size_t i = static_cast<std::size_t>(start); i < slots.size() && static_cast<int>(list.size()) < count;
         ++i) {
      PushSlot(scope.thread, scope.level, slots[i]);
      list.push_back(Describe(slots[i].name, -1));
      lua_settop(L, top);
    }
    return list;
  }
  if (scope.kind == VariableScope::Kind::kGlobals) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, valuesRef);
    lua_rawgeti(L, -1, scope.valueRef);
    lua_remove(L, -2);
  }
  int table = lua_gettop(L);
  if (!lua_istable(L, table)) {
    lua_settop(L, top);
    return list;
  }
  int skipped = 0;
  lua_pushnil(L);
  while (lua_next(L, table) != 0 && static_cast<int>(list.size()) < count) {
    // Pages by walking: start 2 and count 3 pass over two entries and list the next three. The key
    // stays on the stack for lua_next.
    if (skipped++ < start) {
      lua_pop(L, 1);
      continue;
    }
    std::string name;
    // The key's type is checked first, because lua_tostring would turn a number key into a string
    // in place and confuse lua_next. The number 3 shows as [3], the string as 3.
    if (lua_type(L, -2) == LUA_TSTRING) {
      name = lua_tostring(L, -2);
    } else if (lua_type(L, -2) == LUA_TNUMBER) {
      char number[64];
      std::snprintf(number, sizeof number, "[%.14g]", lua_tonumber(L, -2));
      name = number;
    } else {
      name = std::string("[") + luaL_typename(L, -2) + "]";
    }
    list.push_back(Describe(name, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  return list;
}

// Tries the text as an expression first: x + 1 compiles as return x + 1. x = 5 fails that way and
// compiles only as a statement, where those are allowed. Success leaves the chunk on L.
bool FrameInspector::Compile(const std::string& expression, bool statements, std::string& error) {
  std::string code = "return " + expression;
  if (luaL_loadbuffer(L, code.data(), code.size(), "=(evaluate)") == 0) return true;
  if (statements) {
    lua_pop(L, 1);
    if (luaL_loadbuffer(L, expression.data(), expression.size(), "=(evaluate)") == 0) return true;
  }
  error = lua_tostring(L, -1);
  lua_pop(L, 1);
  return false;
}

bool FrameInspector::Evaluate(lua_State* thread, int level, const std::string& expression, bool sideEffects,
                              nlohmann::json& result, std::string& error) {
  int top = lua_gettop(L);
  if (!lua_checkstack(L, 16)) return error = "no room on the stack", false;
  if (!Compile(expression, sideEffects, error)) return false;
  int chunk = lua_gettop(L);
  // The frame's names and values.
  std::vector<Slot> slots;
  if (thread != nullptr) {
    // Locals come after upvalues, in order of declaration, and a later entry overwrites an earlier
    // one in vars: an inner x hides an outer one.
    slots = FrameSlots(thread, level, true);
    std::vector<Slot> locals = FrameSlots(thread, level, false);
    slots.insert(slots.end(), locals.begin(), locals.end());
  }
  lua_newtable(L);
  int vars = lua_gettop(L);
  lua_newtable(L);
  int names = lua_gettop(L);
  for (const Slot& slot : slots) {
    PushSlot(thread, level, slot);
    lua_setfield(L, vars, slot.name.c_str());
    // A nil value leaves no entry in vars; the mark in names still makes the name known, so a nil
    // local hides a global of that name.
    lua_pushboolean(L, 1);
    lua_setfield(L, names, slot.name.c_str());
  }
  if (luaL_loadbuffer(L, kMakeEnvironment, sizeof kMakeEnvironment - 1, "=(environment)") != 0) {
    error = lua_tostring(L, -1);
    lua_settop(L, top);
    return false;
  }
  // The tables stay below, for the values written back.
  lua_pushvalue(L, vars);
  lua_pushvalue(L, names);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_pushboolean(L, sideEffects);
  if (!Call(4, 1, error)) {
    lua_settop(L, top);
    return false;
  }
  lua_setfenv(L, chunk);
  // A copy is called, and before marks the stack below its results: with the chunk at 1, vars at 2
  // and names at 3, results start at 4.
  lua_pushvalue(L, chunk);
  int before = lua_gettop(L) - 1;
  // A failing chunk returns here, before the frame's slots are written; what it assigned to
  // globals stays.
  if (!Call(0, LUA_MULTRET, error)) {
    lua_settop(L, top);
    return false;
  }
  int results = lua_gettop(L) - before;
  if (results == 0) {
    result = {{"result", ""}, {"variablesReference", 0}};
  } else {
    nlohmann::json described = Describe("", before + 1);
    result = {{"result", described["value"]}, {"type", described["type"]},
              {"variablesReference", described["variablesReference"]}};
  }
  // What the console assigned to the frame's names goes back into the frame.
  if (sideEffects && thread != nullptr) {
    for (const Slot& slot : slots) {
      lua_getfield(L, vars, slot.name.c_str());
      PushSlot(thread, level, slot);
      // Raw, so that no __eq of the script runs.
      bool same = lua_rawequal(L, -1, -2) != 0;
      lua_pop(L, 1);
      if (same) lua_pop(L, 1);
      else StoreSlot(thread, level, slot);
    }
  }
  lua_settop(L, top);
  return true;
}

bool FrameInspector::SetVariable(int reference, const std::string& name, const std::string& expression,
                                 nlohmann::json& result, std::string& error) {
  if (!Has(reference)) return error = "unknown variables reference", false;
  VariableScope scope = scopes[reference - 1];
  bool inFrame = scope.kind == VariableScope::Kind::kLocals || scope.kind == VariableScope::Kind::kUpvalues;
  int top = lua_gettop(L);
  // The new value is evaluated where the variable lives.
  if (!Compile(expression, false, error)) return false;
  if (!Call(0, 1, error)) return false;
  int value = lua_gettop(L);
  if (inFrame) {
    std::vector<Slot> slots = FrameSlots(scope.thread, scope.level, scope.kind == VariableScope::Kind::kUpvalues);
    const Slot* found = nullptr;
    // No early exit: of several locals with one name, the last and innermost is set.
    for (const Slot& slot : slots) {
      if (slot.name == name) found = &slot;
    }
    if (found == nullptr) {
      lua_settop(L, top);
      return error = "no variable " + name + " in this scope", false;
    }
    // A copy, since StoreSlot uses it up and value is still described below.
    lua_pushvalue(L, value);
    if (!StoreSlot(scope.thread, scope.level, *found)) {
      lua_settop(L, top);
      return error = "the variable " + name + " cannot be set", false;
    }
  } else {
    if (scope.kind == VariableScope::Kind::kGlobals) {
      lua_pushvalue(L, LUA_GLOBALSINDEX);
    } else {
      lua_rawgeti(L, LUA_REGISTRYINDEX, valuesRef);
      lua_rawgeti(L, -1, scope.valueRef);
      lua_remove(L, -2);
    }
    // A name shown as [n] is the number n.
    double number = 0;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']' &&
        std::sscanf(name.c_str() + 1, "%lf", &number) == 1) {
      lua_pushnumber(L, number);
    } else {
      lua_pushlstring(L, name.data(), name.size());
    }
    lua_pushvalue(L, value);
    // Raw like the listing, so no __newindex runs; a nil value removes the entry.
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  nlohmann::json described = Describe(name, value);
  result = {{"value", described["value"]}, {"type", described["type"]},
            {"variablesReference", described["variablesReference"]}};
  lua_settop(L, top);
  return true;
}
