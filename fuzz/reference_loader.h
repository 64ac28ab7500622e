// The database loader as it read Natives.json through the JSON library's
// document tree: the fuzzer's reference, against which the one-pass loader
// must give the same result code and the same records for any bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "natives/native_db.h"

struct ReferenceDatabase {
  std::map<std::string, NativeNamespace, std::less<>> namespaces;
  std::int32_t count = 0;
};

// Loads text into database; the loader's result code (1 is never given: the
// text is already read).
std::int32_t ReferenceLoad(const std::string& text, ReferenceDatabase& database);
