// Writing values for the console. Tables are read raw (lua_next), so that
// showing one runs none of its metamethods; userdata and cdata show their
// __tostring, as print does.
#include "console/value_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns a range of Lua stack slots into lines of text. AppendValues hands each slot to a
// ValueWriter, whose Write and WriteTable call each other to go down nested tables, while Scalar
// and OwnText give the text of a value that has no fields to list. The lines and the cut flag live
// in the caller's ValueText, so the line limit counts what earlier calls put there too. Methods
// that push onto the Lua stack pop as much again before they return, and the table walk and the
// loop over the slots both depend on that.
int AbsoluteIndex(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

const char kCutLine[] = "... (output cut: more lines than the console keeps)";

class ValueWriter {
 public:
  ValueWriter(lua_State* L, ValueText& text) : L(L), text(text) {}

  // The value at index, after the text already on the line (a key, say).
  void Write(int index, const std::string& lead, int depth) {
    if (lua_type(L, index) == LUA_TTABLE) {
      WriteTable(index, lead, depth);
      return;
    }
    AddLine(lead + Scalar(index));
  }

 private:
  void AddLine(std::string line) {
    if (text.cut) return;
    // The last place is kept for the notice: with 199 lines present, the next one is replaced by
    // kCutLine, which makes 200.
    if (text.lines.size() + 1 >= ValueText::kMaxLines) {
      text.lines.emplace_back(kCutLine);
      text.cut = true;
      return;
    }
    text.lines.push_back(std::move(line));
  }

  std::string Indent(int depth) const { return std::string(static_cast<std::size_t>(depth) * 2, ' '); }

  void WriteTable(int index, const std::string& lead, int depth) {
    // The pushes below move the top, so a relative index would soon mean another slot: with five
    // values, -1 becomes 5 - 1 + 1 = 5 and stays 5.
    index = AbsoluteIndex(L, index);
    // Tables at depths 0, 1 and 2 are opened, and one at depth 3 is only hinted at. This also ends
    // the recursion for a table that contains itself.
    if (depth >= ValueText::kMaxDepth) {
      AddLine(lead + (IsEmpty(index) ? "{}" : "{...}"));
      return;
    }
    if (IsEmpty(index)) {
      AddLine(lead + "{}");
      return;
    }
    // Each open level keeps a key and a value on the stack while deeper ones run. luaL_checkstack
    // raises a Lua error when there is no room.
    luaL_checkstack(L, 6, "too deep to show");
    AddLine(lead + "{");
    std::size_t shown = 0;
    std::size_t more = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      // Fields past the limit are still walked, to be counted: a table of 53 fields shows 50 and
      // then "... 3 more".
      if (shown < ValueText::kFieldsPerTable && !text.cut) {
        ++shown;
        Write(lua_gettop(L), Indent(depth + 1) + Key(lua_gettop(L) - 1) + " = ", depth + 1);
      } else {
        ++more;
      }
      // Only the value goes; lua_next needs the key to find the next field.
      lua_pop(L, 1);
    }
    if (more != 0) AddLine(Indent(depth + 1) + "... " + std::to_string(more) + " more");
    AddLine(Indent(depth) + "}");
  }

  bool IsEmpty(int index) {
    lua_pushnil(L);
    if (lua_next(L, index) == 0) return true;
    lua_pop(L, 2);
    return false;
  }

  // A key as a table constructor writes it: a name alone, anything else in brackets.
  std::string Key(int index) {
    // The type is tested first because lua_tolstring changes a number into a string in place,
    // which would confuse the lua_next still using this key.
    if (lua_type(L, index) == LUA_TSTRING) {
      std::size_t length = 0;
      const char* name = lua_tolstring(L, index, &length);
      if (IsName(name, length)) return std::string(name, length);
    }
    return "[" + Scalar(index) + "]";
  }

  static bool IsName(const char* name, std::size_t length) {
    if (length == 0 || (name[0] >= '0' && name[0] <= '9')) return false;
    for (std::size_t k = 0; k < length; ++k) {
      char c = name[k];
      bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!word) return false;
    }
    return true;
  }

  std::string Scalar(int index) {
    char buffer[64];
    switch (lua_type(L, index)) {
      case LUA_TNIL: return "nil";
      case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
      case LUA_TNUMBER:
        std::snprintf(buffer, sizeof buffer, "%.14g", lua_tonumber(L, index));
        return buffer;
      case LUA_TSTRING: {
        std::size_t length = 0;
        const char* value = lua_tolstring(L, index, &length);
        return QuotedString(value, length);
      }
      // Reached for a table used as a key, since Write sends table values to WriteTable.
      case LUA_TTABLE: return "{...}";
      default: return OwnText(index);
    }
  }

  // What __tostring makes of the value, or its type and address.
  std::string OwnText(int index) {
    index = AbsoluteIndex(L, index);
    if (luaL_getmetafield(L, index, "__tostring")) {
      lua_pushvalue(L, index);
      if (lua_pcall(L, 1, 1, 0) != 0) {
        // The message is copied into a string before the pop, after which Lua may collect it.
        std::string problem = std::string("(__tostring failed: ") + ErrorText() + ")";
        lua_pop(L, 1);
        return problem;
      }
      std::string shown = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(__tostring did not return a string)";
      lua_pop(L, 1);
      return shown;
    }
    char address[32];
    std::snprintf(address, sizeof address, ": %p", lua_topointer(L, index));
    return std::string(luaL_typename(L, index)) + address;
  }

  const char* ErrorText() {
    // Null for an error value such as a table or nil, from which no std::string may be built.
    const char* message = lua_tostring(L, -1);
    return message != nullptr ? message : "an error that is not a string";
  }

  lua_State* L;
  ValueText& text;
};

}  // namespace

std::string QuotedString(const char* value, std::size_t length) {
  std::string quoted = "\"";
  for (std::size_t k = 0; k < length; ++k) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters below.
    auto c = static_cast<unsigned char>(value[k]);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\%d", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

void AppendValues(lua_State* L, int first, ValueText& text) {
  int top = lua_gettop(L);
  ValueWriter writer(L, text);
  for (int index = first; index <= top; ++index) writer.Write(index, std::string(), 0);
}
