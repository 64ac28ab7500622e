// libFuzzer target for a script's saved data file: any bytes are either
// refused with a reason or read as a value whose JSON, written again, reads
// back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/saved_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string packed, problem;
  if (!ReadSavedText(text, packed, problem)) {
    if (problem.empty()) std::abort();
    return 0;
  }
  // Anything read is what a save can write: no non-finite number, no depth
  // past the limit. Its own JSON then reads back to the same packed bytes.
  SavedText written = MakeSavedText(packed, SIZE_MAX);
  if (written.outcome != SavedTextOutcome::kMade) std::abort();
  std::string again;
  if (!ReadSavedText(written.text, again, problem) || again != packed) std::abort();
  return 0;
}
