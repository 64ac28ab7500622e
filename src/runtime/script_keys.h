// The keys a script declares with tarvik.key. Each has a name, the script's
// default code and the code it answers to: the player's binding when
// Settings.json holds one, else the default. Reload forgets them all, and
// key objects made before it no longer name one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

struct ScriptKey {
  std::string name;
  DWORD defaultCode;
  DWORD code;
  // The times of the last press and release reported, so that :pressed()
  // and :released() report each once.
  std::uint32_t pressSeen;
  std::uint32_t releaseSeen;
  // Set when the menu bound the key to the press being held: that press and
  // its release are the menu's. The menu clears it once the key is let go.
  bool heldByMenu;

  // Answers to code from now on; a press or release of it that came before
  // does not count.
  void Answer(DWORD newCode);
  // True while the binding press is held. Should the menu have gone before
  // the key was let go, the first look after that clears the flag and
  // passes over the release.
  bool HeldByMenu();
};

class ScriptKeys {
 public:
  // The index of the key of that name, declared now with the binding that
  // Settings.json holds for it in the script's file when it is new. May throw
  // std::bad_alloc.
  std::size_t Declare(const std::string& file, const std::string& name, DWORD defaultCode);
  // The key at the index while generation is the current one, else null.
  ScriptKey* At(std::size_t index, std::uint32_t generation);
  ScriptKey* Named(const std::string& name);
  const std::vector<ScriptKey>& All() const { return keys; }
  std::uint32_t Generation() const { return generation; }
  void Clear();

 private:
  std::vector<ScriptKey> keys;
  std::uint32_t generation = 0;
};
