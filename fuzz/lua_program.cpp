// The vocabulary of the Lua API fuzzer and the writer that strings it into a
// program. Values nest at most a few levels; indices used on objects of
// unknown extent are bounded, since reading past game memory is the script's
// own business and not a fault of the bridge.
#include "lua_program.h"

#include <cstdio>

#include "fuzz_natives.h"
#include "natives/types.h"

namespace {

constexpr int kSlots = 6;
// Bytes left over after this many operations have no effect on the program.
constexpr int kMaxOperations = 48;
constexpr int kMaxDepth = 3;
constexpr int kMaxArguments = 8;

const char* const kNumbers[] = {
    "0", "(-0)", "(0*-1)", "1", "-1", "1.5", "-1.9", "42", "2^31", "2^31-1", "-2^31", "2^32+5",
    "4294967295", "1e300", "-1e300", "(0/0)", "(1/0)", "(-1/0)", "3", "7", "255", "65536",
};

const char* const kOtherLiterals[] = {
    "nil", "true", "false", "\"\"", "\"abc\"", "\"a\\0b\"", "\"x\"", "\"FZ\"", "\"RET_PED\"",
    "string.rep(\"z\", 300)", "{}", "{1, 2, 3}", "function() return 1 end", "print", "native",
    "FZ", "F2", "FZ.RET_INT", "coroutine.create(function() end)", "_G",
};

const char* const kCdata[] = {
    "ffi.new(\"uint8_t\", 200)", "ffi.new(\"int32_t\", 7)", "ffi.new(\"int64_t\", -1)",
    "ffi.new(\"double\", 1.5)", "ffi.new(\"char[24]\", \"abc\")", "ffi.new(\"float[3]\", 1, 2, 3)",
    "ffi.new(\"char[?]\", 0)", "ffi.new(\"uint8_t[1]\")", "ffi.new(\"char[?]\", 64)",
    "ffi.new(\"struct { char a[100]; }\")", "ffi.typeof(\"char[100]\")", "ffi.typeof(\"int\")",
    "ffi.new(\"struct { char a[100]; }[2]\")[0]", "ffi.new(\"int[4]\") + 1", "ffi.cast(\"void*\", 0)",
    "ffi.new(\"complex\", 1, 2)", "ffi.new(\"int[256]\")", "ffi.new(\"float[6]\")",
};

// The entries carry their own quotes, so that values which are not strings, such as 5, nil and {},
// can stand among them.
const char* const kBadTypeNames[] = {
    "\"\"", "\"int*\"", "\"Int\"", "\"ped\"", "\"const char*\"", "\"Vector3 \"", "\"a\\0b\"", "5", "nil", "{}",
};

const char* const kCounts[] = {
    "0", "-1", "1", "2", "3", "10", "24", "100", "2147483647", "2^31", "2^32+5",
    "1e300", "(0/0)", "(-1/0)", "1.5", "\"3\"", "nil", "{}", "536870911", "89478485",
};

// Integer keys stay at or below 100, the bound that keeps pointer objects in
// the harness memory; larger ones either fail the 32-bit test or come from fz_far.
const char* const kKeys[] = {
    "0", "1", "2", "3", "9", "23", "100", "-1", "(-0)", "1.5", "(0/0)", "(1/0)", "2^31", "2^32+5",
    "1e300", "-2^31", "\"x\"", "\"y\"", "\"z\"", "\"X\"", "\"xylophone\"", "\"w\"", "\"\"",
    "\"topointer\"", "\"__index\"", "\"__metatable\"", "\"1\"", "true", "nil", "{}",
};

const char* const kSpaces[] = {"FZ", "F2", "NOPE_NS"};
const char* const kPools[] = {"allobjects", "allpeds", "allpickups", "allvehicles"};
const char* const kCallForms[] = {"method", "dot", "call"};

template <typename T, std::size_t N>
constexpr std::size_t CountOf(const T (&)[N]) {
  return N;
}

// A recursive writer: Operation asks Value and its relatives for expressions, and each choice on
// the way goes through Pick. The input is borrowed, not copied, so it must outlive the writer.
class ProgramWriter {
 public:
  ProgramWriter(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  // S is a local that every operation's function captures, which is how a value kept by one
  // reaches the next. The opening lines run outside any pcall, so an error there ends the whole
  // program; an empty input gives these lines alone.
  std::string Write() {
    std::string program =
        "local S = {}\n"
        "local ffi = require(\"ffi\")\n"
        // FZ's table of found natives and the lookup that fills it.
        "local F = debug.getmetatable(FZ).__index\n"
        "local find = debug.getmetatable(F).__index\n"
        // ffi does not bound its own arrays and pointers: indexing them is raw
        // memory access, not the bridge's, so element access skips cdata.
        "local function at(o) if type(o) == \"cdata\" then return nil end return o end\n";
    // The input may run out in the middle of an operation; Pick then answers 0 and the operation
    // is still finished as valid Lua. The bytes 0 and 10 give one operation, collectgarbage().
    for (int i = 0; i < kMaxOperations && position < size; ++i) {
      program += "pcall(function() " + Operation() + " end)\n";
    }
    return program;
  }

 private:
  // Takes one byte per choice, so alternatives past the 256th could not be reached. Byte 200 with
  // n = 14 gives 200 % 14 = 4. Once the input is used up the answer is 0, which makes the first
  // alternative of every switch the one that ends a program; it should stay one that cannot
  // recurse without bound.
  unsigned Pick(unsigned n) {
    if (n == 0 || position >= size) return 0;
    return data[position++] % n;
  }

  template <std::size_t N>
  std::string From(const char* const (&table)[N]) {
    return table[Pick(static_cast<unsigned>(N))];
  }

  // Lua counts from 1, so byte 7 gives 7 % 6 + 1, or S[2]. A slot not yet assigned reads as nil.
  std::string Slot() { return "S[" + std::to_string(Pick(kSlots) + 1) + "]"; }

  std::string Literal() {
    if (Pick(2) == 0) return From(kNumbers);
    return From(kOtherLiterals);
  }

  std::string TypeName() {
    if (Pick(4) == 0) return From(kBadTypeNames);
    // Every name of the type table, "Unknown" and "void" included.
    return std::string("\"") + NativeTypes[Pick(kNativeTypeCount)].name + "\"";
  }

  // The third argument is a cdata value in one case of four, a slot in another, and absent in the
  // other two.
  std::string NewObject() {
    std::string call = "native.new(" + TypeName() + ", " + From(kCounts);
    switch (Pick(4)) {
      case 0: return call + ", " + From(kCdata) + ")";
      case 1: return call + ", " + Slot() + ")";
      default: return call + ")";
    }
  }

  // Makes zero to four components, each of them an arbitrary value and not just a number.
  std::string Vector(int depth) {
    std::string call = "native.vector(";
    int components = static_cast<int>(Pick(5));
    for (int i = 0; i < components; ++i) call += (i ? ", " : "") + Value(depth + 1);
    return call + ")";
  }

  // target must be the very expression the key will index, since fz_far looks at that object to
  // decide between 5 and the largest 32-bit index.
  std::string Key(const std::string& target) {
    if (Pick(8) == 0) return "fz_far(" + target + ")";
    return From(kKeys);
  }

  // leadingComma is for calls that already have arguments before these: two values then give ", a,
  // b". With a count of 0 the text is empty either way, so no comma is left dangling.
  std::string Arguments(int depth, bool leadingComma) {
    std::string text;
    int count = static_cast<int>(Pick(kMaxArguments + 1));
    for (int i = 0; i < count; ++i) text += (i || leadingComma ? ", " : "") + Value(depth + 1);
    return text;
  }

  // Returns the name and fills space. With 52 rows the pick is out of 54: 52 gives the unknown
  // name NOPE in one of kSpaces, and 53 gives a known name in the unknown namespace NOPE_NS.
  std::string NativeName(std::string& space) {
    unsigned row = Pick(static_cast<unsigned>(FuzzNativeCount() + 2));
    if (row == FuzzNativeCount()) {
      space = From(kSpaces);
      return "NOPE";
    }
    if (row > FuzzNativeCount()) {
      space = "NOPE_NS";
      return "RET_INT";
    }
    FuzzNative native = FuzzNativeAt(row);
    // Now and then the name is looked up in the other namespace.
    space = Pick(16) == 0 ? (std::string(native.space) == "FZ" ? "F2" : "FZ") : native.space;
    return native.name;
  }

  std::string NativeCall(int depth) {
    std::string space;
    // Needs its own statement ahead of the text below, because the call is what fills space.
    std::string name = NativeName(space);
    std::string form = From(kCallForms);
    // The colon makes Lua pass the namespace itself as a hidden first argument; the dot form below
    // passes only the written ones.
    if (form == "method") return space + ":" + name + "(" + Arguments(depth, false) + ")";
    if (form == "dot") return space + "." + name + "(" + Arguments(depth, false) + ")";
    return "native.call(\"" + space + "\", \"" + name + "\"" + Arguments(depth, true) + ")";
  }

  std::string Derived(int depth) {
    std::string slot = Slot();
    switch (Pick(8)) {
      case 0: return "(-" + slot + ")";
      case 1: return "(" + slot + " * " + Value(depth + 1) + ")";
      case 2: return "(" + slot + " == " + Value(depth + 1) + ")";
      case 3: return "tostring(" + slot + ")";
      case 4: return slot + ":topointer()";
      // With the dot, the method's self is an arbitrary value instead of the slot's own object.
      case 5: return slot + ".topointer(" + Value(depth + 1) + ")";
      case 6: return "native.new(\"int\", 2):topointer()";
      default: return slot + "." + (Pick(2) ? "x" : "z");
    }
  }

  std::string Value(int depth) {
    // Ends the recursion: from here on only a literal or a slot is possible. Callers that start at
    // depth 1 get one level of nesting less than those that start at 0.
    if (depth >= kMaxDepth) return Pick(2) ? Literal() : Slot();
    switch (Pick(9)) {
      case 0: return Literal();
      case 1: case 2: return Slot();
      case 3: return From(kCdata);
      case 4: return NewObject();
      case 5: return Vector(depth);
      case 6: return NativeCall(depth);
      case 7: {
        // The slot is picked once and used twice, so that fz_far judges the object being indexed.
        // If it holds cdata, at() gives nil and the indexing raises a Lua error that the
        // operation's pcall catches.
        std::string slot = Slot();
        return "at(" + slot + ")[" + Key(slot) + "]";
      }
      default: return Derived(depth);
    }
  }

  std::string ProxyOperation() {
    switch (Pick(9)) {
      case 0: return "FZ.x = " + Value(1);
      case 1: return "FZ.RET_INT.y = " + Value(1);
      case 2: return Slot() + " = FZ[" + Value(1) + "]";
      case 3: return Slot() + " = FZ.NOPE";
      case 4: return Slot() + " = NOPE_NS";
      case 5: return "F2 = " + Value(1);  // a script global hides the namespace
      // Undoes the case above for later operations; rawset bypasses any metamethod on the globals
      // table.
      case 6: return "rawset(_G, \"F2\", nil)";
      case 7: {
        // Junk among the found natives, where a script could reach it.
        std::string space;
        // The namespace is not used here: the name goes into FZ's table even when its record
        // belongs to F2.
        std::string name = NativeName(space);
        return "rawset(F, \"" + name + "\", " + Value(1) + ")";
      }
      // Calls the lookup directly, with arbitrary values for both the table and the key that Lua
      // would otherwise supply.
      default: return Slot() + " = find(" + Value(1) + ", " + Value(1) + ")";
    }
  }

  // Stores natives and namespaces without calling them, and uses whatever earlier operations left
  // in a slot as a function or a namespace.
  std::string KeptValueOperation() {
    std::string slot = Slot();
    std::string space;
    std::string name = NativeName(space);
    switch (Pick(4)) {
      case 0: return slot + " = " + space + "." + name;
      case 1: return slot + " = " + space;
      case 2: {
        std::string first = slot + "(" + Arguments(1, false) + ")";
        // Two statements in one operation, calling the same kept value with separately made
        // arguments; an error in the first skips the second.
        return first + " " + slot + "(" + Arguments(1, false) + ")";
      }
      default: return Slot() + " = " + slot + ":" + name + "(" + Arguments(1, false) + ")";
    }
  }

  // The slot is chosen before the kind, so it costs a byte even where it goes unused. Doubled case
  // labels make plain values and native calls twice as likely as the other kinds.
  std::string Operation() {
    std::string slot = Slot();
    switch (Pick(14)) {
      case 0: case 1: return slot + " = " + Value(0);
      case 2: return "at(" + slot + ")[" + Key(slot) + "] = " + Value(1);
      case 3: return slot + "." + (Pick(2) ? "y" : "w") + " = " + Value(1);
      case 4: case 5: return slot + " = " + NativeCall(0);
      case 6: {
        std::string space;
        std::string name = NativeName(space);
        return "local t = native.info(\"" + space + "\", \"" + name + "\") if t then " + slot +
               " = t.hash .. t.build .. t.returns .. #(t.params or {}) end";
      }
      case 7: return slot + " = native." + From(kPools) + "(" + Slot() + ")";
      case 8: return ProxyOperation();
      case 9: return KeptValueOperation();
      // A full collection frees objects that no slot or other reference holds, so that later
      // operations run after their finalizers.
      case 10: return "collectgarbage()";
      // The value is made on another Lua thread than the main one. S is captured, so the result
      // outlives the coroutine, and wrap passes errors on to the outer pcall.
      case 11: return "coroutine.wrap(function() " + slot + " = " + Value(0) + " end)()";
      case 12: return slot + " = " + NewObject();
      default: return slot + " = " + Derived(0);
    }
  }

  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

}  // namespace

std::string WriteLuaProgram(const std::uint8_t* data, std::size_t size) { return ProgramWriter(data, size).Write(); }
