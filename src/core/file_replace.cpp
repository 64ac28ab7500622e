// Whole-file replacement through a temporary file in the same folder.
#include "core/file_replace.h"

#include <filesystem>

#include "platform/win32.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

bool MoveOver(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The replacement keeps the permissions the user gave the old file.
void CopyMode(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::file_status status = fs::status(from, error);
  if (error || !fs::is_regular_file(status)) return;
  fs::permissions(to, status.permissions(), fs::perm_options::replace, error);
}

bool WriteTemporary(const std::string& temporary, const std::string& text) {
  std::FILE* file = OpenTemporaryFile(temporary);
  if (file == nullptr) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  written = std::fflush(file) == 0 && written;
#if defined(_WIN32)
  written = _commit(_fileno(file)) == 0 && written;
#else
  written = fsync(fileno(file)) == 0 && written;
#endif
  written = std::fclose(file) == 0 && written;
  if (!written) std::remove(temporary.c_str());
  return written;
}

}  // namespace

std::string TemporaryPathFor(const std::string& target) { return target + ".tmp"; }

std::FILE* OpenTemporaryFile(const std::string& temporary) {
#if defined(_WIN32)
  return std::fopen(temporary.c_str(), "w");
#else
  int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  std::FILE* file = nullptr;
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) file = fdopen(descriptor, "w");
  if (file == nullptr) close(descriptor);
  return file;
#endif
}

bool IsReadOnlyFile(const std::string& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return false;
  return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool ReplaceFileWith(const std::string& temporary, const std::string& target) {
  CopyMode(target, temporary);
  bool moved = MoveOver(temporary, target);
  if (!moved) std::remove(temporary.c_str());
  return moved;
}

bool WriteFileWhole(const std::string& path, const std::string& text, const std::string& keepOldAs) {
  std::string temporary = TemporaryPathFor(path);
  if (!WriteTemporary(temporary, text)) return false;
  CopyMode(path, temporary);
  std::error_code error;
  bool keepOld = !keepOldAs.empty() && fs::exists(fs::symlink_status(path, error));
  if (keepOld && !MoveOver(path, keepOldAs)) {
    std::remove(temporary.c_str());
    return false;
  }
  if (MoveOver(temporary, path)) return true;
  std::remove(temporary.c_str());
  if (keepOld) MoveOver(keepOldAs, path);
  return false;
}
