// A script's declared keys, in the order of their declaration.
#include "runtime/script_keys.h"

#include "core/key_states.h"
#include "runtime/key_bindings.h"

void ScriptKey::Answer(DWORD newCode) {
  code = newCode;
  pressSeen = KeyMessageTime(newCode);
  releaseSeen = pressSeen;
}

bool ScriptKey::HeldByMenu() {
  if (!heldByMenu) return false;
  // Still held: the flag stays, so later calls keep answering true until the key is up.
  if (IsKeyDown(code)) return true;
  heldByMenu = false;
  releaseSeen = KeyMessageTime(code);
  return false;
}

std::size_t ScriptKeys::Declare(const std::string& file, const std::string& name, DWORD defaultCode) {
  for (std::size_t index = 0; index < keys.size(); ++index) {
    // A repeated declaration keeps the first key as it is, and its defaultCode is ignored.
    if (keys[index].name == name) return index;
  }
  ScriptKey key{name, defaultCode, defaultCode, 0, 0, false};
  // Replaces the placeholder code and zero times before the key is stored.
  key.Answer(StoredBinding(file, name, defaultCode));
  keys.push_back(std::move(key));
  return keys.size() - 1;
}

ScriptKey* ScriptKeys::At(std::size_t index, std::uint32_t wanted) {
  if (wanted != generation || index >= keys.size()) return nullptr;
  // Points into the vector: declaring another key may move it, and Clear ends it.
  return &keys[index];
}

ScriptKey* ScriptKeys::Named(const std::string& name) {
  for (ScriptKey& key : keys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

void ScriptKeys::Clear() {
  keys.clear();
  // Indices restart at 0, so index 0 of generation 0 must fail in At once this is 1.
  ++generation;
}
