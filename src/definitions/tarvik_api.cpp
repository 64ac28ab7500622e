// tarvik.lua: annotations for what every script state holds besides the
// database's namespaces. The object classes and the VK_ constants come from
// the plugin's own tables, so they always match what scripts get.
#include <cstdio>

#include "definitions/annotations.h"
#include "libs/key_names.h"
#include "natives/types.h"

namespace {

// Builds the text of one Lua annotation file, tarvik.lua, in memory and hands it back as a
// DefinitionFile; nothing is written to disk here. Fixed text covers the base class and the
// modules, while the object classes, the type-name alias and the key constants are generated from
// NativeTypes and KeyNames. TarvikApiFile joins the pieces, and they depend on each other by name:
// the generated classes inherit NativeObject from the header, and the module stubs use the alias
// and classes such as Vector3. No state is kept between calls.
constexpr const char* kHeader = R"(---@meta
-- Tarvik's own globals for the Lua language server: the modules native,
-- misc and tarvik, the VK_ key codes, the NativeObject classes and a script's table.
-- Written by Tarvik whenever the database changes: edits here are replaced.

---A game value, vector, pointer or buffer. Index it from 0; a Vector3 has x, y, z.
---@class NativeObject: userdata
---@field [integer] any
local NativeObject = {}

---The address of the object's data.
---@return lightuserdata
function NativeObject:topointer() end
)";

// Continues the annotation block that ObjectClasses has just opened, so it starts without a blank
// line: a gap between the class line and these fields would detach them from Vector3.
constexpr const char* kVector3 = R"(---@field x number
---@field y number
---@field z number
---@operator mul(number): Vector3
---@operator mul(Vector3): Vector3
---@operator unm: Vector3
)";

// Kept by hand, unlike the generated pieces: a function added to misc_functions in misc.cpp, for
// example, reaches editors only once its stub is added here. The modules are assigned as globals
// because scripts see them so, while TarvikThread and TarvikKey are locals that merely carry
// methods, so no global of that name is suggested. The exclusive parameter of misc.iskeyjustup is
// any because lua_toboolean reads it: 0 counts as true, only nil and false do not. The text must
// not contain a closing parenthesis directly followed by a double quote, which would end the raw
// string.
constexpr const char* kModules = R"(
---What native.info tells of one parameter.
---@class NativeParamInfo
---@field type NativeTypeName
---@field name string

---What native.info tells of a native.
---@class NativeInfo
---@field hash string
---@field build number
---@field returns NativeTypeName
---@field params? NativeParamInfo[]

---Calling natives by name, objects and the world's pools.
native = {}

---Calls a native by its namespace and name.
---@param namespace string
---@param name string
---@param ... any
---@return any
function native.call(namespace, name, ...) end

---Describes a native; nothing when either name is unknown.
---@param namespace string
---@param name string
---@return NativeInfo|nil
function native.info(namespace, name) end

---A new buffer of count elements, zeroed or copied from cdata.
---@param type NativeTypeName
---@param count integer
---@param source? ffi.cdata*
---@return NativeObject
function native.new(type, count, source) end

---A new vector.
---@param x? number
---@param y? number
---@param z? number
---@return Vector3
function native.vector(x, y, z) end

---Fills an Object buffer with the world's objects; how many were written.
---@param buffer Object
---@return integer
function native.allobjects(buffer) end

---Fills a Ped buffer with the world's peds; how many were written.
---@param buffer Ped
---@return integer
function native.allpeds(buffer) end

---Fills a Pickup buffer with the world's pickups; how many were written.
---@param buffer Pickup
---@return integer
function native.allpickups(buffer) end

---Fills a Vehicle buffer with the world's vehicles; how many were written.
---@param buffer Vehicle
---@return integer
function native.allvehicles(buffer) end

---Keyboard state and versions.
misc = {}

---@param key integer a VK_ code
---@return boolean
function misc.iskeydown(key) end

---@param key integer a VK_ code
---@return boolean
function misc.iskeydownlong(key) end

---@param key integer a VK_ code
---@param exclusive? any when true, the release is reported once
---@return boolean
function misc.iskeyjustup(key, exclusive) end

---@param key integer a VK_ code
function misc.resetkey(key) end

---The game build, or -1 when the build is unknown.
---@return number
function misc.gamever() end

---@return integer
function misc.libver() end

---Threads, events between scripts, exported functions and saved data.
tarvik = {}

---A thread of the script, made by tarvik.thread.
---@class TarvikThread
local TarvikThread = {}

---False once the thread has returned, failed or been cancelled.
---@return boolean
function TarvikThread:alive() end

---Ends the thread; it does not run again.
function TarvikThread:cancel() end

---Runs fn(...) as a thread of the script, first in the next frame, after OnTick.
---@param fn function
---@param ... any
---@return TarvikThread
function tarvik.thread(fn, ...) end

---Suspends the calling thread until at least ms of the game's time has passed;
---0 resumes it in the next frame. Only inside a tarvik.thread: a line typed
---into the in-game console runs in none, and tarvik.wait raises there.
---@param ms number
function tarvik.wait(ms) end

---Calls fn with an event's values whenever a script emits it.
---@param name string
---@param fn function
function tarvik.on(name, fn) end

---Removes a handler that tarvik.on registered.
---@param name string
---@param fn function
function tarvik.off(name, fn) end

---Sends an event to every script with a handler, this one too, at the start of
---the next frame. Values are copied: nil, booleans, numbers, strings, tables of
---these (16 levels at most), handles and vectors.
---@param name string
---@param ... any
function tarvik.emit(name, ...) end

---Publishes fn for other scripts' tarvik.call; nil withdraws it.
---@param name string
---@param fn function|nil
function tarvik.export(name, fn) end

---Calls what another script exported, at once, and returns its results
---(arguments and results copied as for events).
---@param file string the script's file name, such as "weather.lua"
---@param name string
---@param ... any
---@return any ...
function tarvik.call(file, name, ...) end

---A key of the script, made by tarvik.key: the player may bind it to another
---key on the script's Keys page in the menu.
---@class TarvikKey
local TarvikKey = {}

---True while the key is held (the window of misc.iskeydown).
---@return boolean
function TarvikKey:down() end

---True once for each press of the key, within 100 ms of it; repeats of a held
---key are no presses.
---@return boolean
function TarvikKey:pressed() end

---True once for each release of the key, within 100 ms of it (the window of
---misc.iskeyjustup).
---@return boolean
function TarvikKey:released() end

---The VK_ code the key answers to: the player's binding, else the default.
---@return integer
function TarvikKey:code() end

---Declares a key of the script; the same name again gives the same key.
---@param name string shown on the Keys page, and the key's name in Settings.json
---@param default_vk integer a VK_ code from 1 to 254, used until the player binds another
---@return TarvikKey
function tarvik.key(name, default_vk) end

---Saves value as the script's data, Tarvik/Data/<script file>.json, replacing what
---was saved before: nil, booleans, finite numbers (exactly), strings and tables
---of these (16 levels at most), at most 1 MB as JSON. Raises for anything else;
---returns nil and a message when the file cannot be written.
---@param value any
---@return true|nil saved
---@return string|nil problem
function tarvik.save(value) end

---What the script saved last, or nil; nil and a message when the file is
---damaged (it is then kept as <file>.json.bad at the next save).
---@return any value
---@return string|nil problem
function tarvik.load() end

---What a script file returns: callbacks called without arguments.
---@class TarvikScript
---@field OnLoad? fun() once, after the file ran
---@field OnTick? fun() every frame while the script is enabled
---@field OnStop? fun() when the script is unloaded or the game ends
)";

// Builds a single alias line of quoted names; for rows named A, B and C it ends in "A"|"B"|"C".
// The module stubs use the alias for the argument of native.new and also for the parameter and
// return types that native.info reports.
std::string TypeNameAlias() {
  std::string alias = "\n---The type names that native.new takes.\n---@alias NativeTypeName";
  const char* separator = " ";
  // Row 0 stands for no type, as ObjectClasses maps row to type value row - 1, so the names start
  // at row 1.
  for (int row = 1; row < kNativeTypeCount; ++row) {
    // The std::string in the middle is needed: separator and a plain literal are both pointers,
    // which cannot be added.
    alias += separator + std::string("\"") + NativeTypes[row].name + "\"";
    // Only the first name follows a space; from the second on, the bar joins the alternatives.
    separator = "|";
  }
  return alias + "\n";
}

// One class per type; a type with a base inherits that type's class.
std::string ObjectClasses() {
  std::string text;
  for (int row = 1; row < kNativeTypeCount; ++row) {
    // The table is one row ahead of the enum: row 1 describes type value 0, and the last row,
    // kNativeTypeCount - 1, describes value kNativeTypeCount - 2.
    auto type = static_cast<NativeType>(row - 1);
    // Void gets no class; as a base it means that the type has none.
    if (type == NativeType::Void) continue;
    NativeType base = NativeTypes[row].base;
    // The parent's name comes from the same function as the name on its own class line, so the two
    // cannot drift apart.
    std::string parent = base == NativeType::Void ? "NativeObject" : ObjectClassName(base);
    // The leading line break leaves a blank line between classes, which keeps one class's
    // annotations from running into the next.
    text += "\n---@class " + ObjectClassName(type) + ": " + parent + "\n";
    if (type == NativeType::Vector3) text += kVector3;
  }
  return text;
}

// Walks the same table with the same skip as OpenMisc, so the file declares exactly the VK_
// globals that opening misc sets, with equal values.
std::string KeyConstants() {
  std::string text = "\n-- Windows virtual-key codes.\n";
  for (int code = 0; code < 256; ++code) {
    if (KeyNames[code] == nullptr) continue;
    char line[64];
    // A line is cut at 63 characters. With a three-digit code, " = 255" and the line break take 7,
    // leaving 56 for the name; a longer one would lose the line break and run into the next
    // constant.
    std::snprintf(line, sizeof line, "%s = %d\n", KeyNames[code], code);
    text += line;
  }
  return text;
}

}  // namespace

DefinitionFile TarvikApiFile() {
  // The header must come first, as its ---@meta line marks the whole file as annotations. Each
  // later piece begins with a line break, so its first block stays apart from the one before.
  return DefinitionFile{"tarvik.lua", kHeader + ObjectClasses() + TypeNameAlias() + kModules + KeyConstants(), ""};
}
