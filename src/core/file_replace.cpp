// Whole-file replacement through a temporary file in the same folder.
#include "core/file_replace.h"

#include <cstdio>

#include "platform/win32.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

std::string TemporaryPathFor(const std::string& target) { return target + ".tmp"; }

bool ReplaceFileWith(const std::string& temporary, const std::string& target) {
#if defined(_WIN32)
  bool moved = MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  bool moved = std::rename(temporary.c_str(), target.c_str()) == 0;
#endif
  if (!moved) std::remove(temporary.c_str());
  return moved;
}

bool WriteFileWhole(const std::string& path, const std::string& text) {
  std::string temporary = TemporaryPathFor(path);
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  written = std::fflush(file) == 0 && written;
#if defined(_WIN32)
  written = _commit(_fileno(file)) == 0 && written;
#else
  written = fsync(fileno(file)) == 0 && written;
#endif
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::remove(temporary.c_str());
    return false;
  }
  return ReplaceFileWith(temporary, path);
}
