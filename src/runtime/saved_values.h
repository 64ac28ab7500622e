// The JSON form of a script's saved data, made from and read back into the
// packed form of script values (nil, booleans, numbers, strings and tables of
// these). Numbers keep their exact value and strings their bytes:
//   - a table whose keys are 1..n is an array, one whose keys are all text
//     strings an object, any other {"$pairs": [[key, value], ...]};
//   - a string that is not UTF-8 text is {"$bytes": "<hex>"};
//   - an integer in the range of int64 is written as one, any other number in the
//     shortest form that reads back to the same double.
// An object whose only key is "$pairs" or "$bytes" is always one of these
// forms, so the plain object is never read for one.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxSavedDataBytes = 1048576;

enum class SavedTextOutcome { kMade, kTooLarge, kNotFinite, kNoMemory };

struct SavedText {
  SavedTextOutcome outcome = SavedTextOutcome::kNoMemory;
  std::string text;
  // The JSON's length even when it is over the limit (then text is cut short).
  std::size_t size = 0;
  // The number that cannot be written (kNotFinite).
  double number = 0;
};

// Whether the bytes are UTF-8 text that a JSON string holds as it is (no
// overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8Text(const char* data, std::size_t size);

// The JSON text of one packed value. Never throws.
SavedText MakeSavedText(const std::string& packed, std::size_t limit = kMaxSavedDataBytes);

// Packs the value of a saved JSON text into packed. False with problem set
// ("parse error at line 1, column 3: ...", "a "$bytes" string that is not
// hex") when the text is not one that MakeSavedText could have made, or an
// edit of one that still reads as values. Never throws.
bool ReadSavedText(const std::string& text, std::string& packed, std::string& problem);
