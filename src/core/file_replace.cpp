// Whole-file replacement through a temporary file in the same folder. The
// temporary file is always a new one, created exclusively under a name of its
// own: a file or a link someone left at a predictable name cannot redirect
// the write out of the game folder.
#include "core/file_replace.h"

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "platform/file_names.h"
#include "platform/win32.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

namespace fs = std::filesystem;

// Names taken by something else are skipped; this many in a row mean the
// folder is not ours to write in.
constexpr int kNameAttempts = 16;

bool MoveOver(const std::string& from, const std::string& to) { return platform::MoveFileOver(from, to); }

// Sixteen hex digits that differ from call to call and from process to
// process. Safety comes from the exclusive creation; the mix only keeps the
// next name hard to guess, so that nobody can take it first.
std::string NameSuffix() {
  static std::uint64_t counter = 0;
  std::uint64_t mixed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (++counter * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<std::uintptr_t>(&counter);
  // splitmix64's finaliser.
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
  mixed ^= mixed >> 31;
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix(16, '0');
  for (char& digit : suffix) {
    digit = kDigits[mixed & 15];
    mixed >>= 4;
  }
  return suffix;
}

#if defined(_WIN32)

// CREATE_NEW fails on any existing name, a link's included.
std::FILE* CreateExclusively(const std::string& path, const std::string& /*target*/, bool& nameTaken) {
  std::wstring wide = platform::WideName(path);
  if (wide.empty()) return nullptr;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
  if (descriptor < 0) {
    CloseHandle(handle);
    platform::RemoveFile(path);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "w");
  if (file == nullptr) {
    _close(descriptor);
    platform::RemoveFile(path);
  }
  return file;
}

#else

// The replacement keeps the permissions the user gave the old file. They are
// read from target itself, not from where a link there points, and set
// through the descriptor, never by a path that could be swapped.
void TakeModeOf(const std::string& target, int descriptor) {
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  (void)fchmod(descriptor, info.st_mode & 07777);
}

std::FILE* CreateExclusively(const std::string& path, const std::string& target, bool& nameTaken) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    nameTaken = errno == EEXIST;
    return nullptr;
  }
  TakeModeOf(target, descriptor);
  std::FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) {
    close(descriptor);
    unlink(path.c_str());
  }
  return file;
}

#endif

bool WriteTemporary(TemporaryFile& temporary, const std::string& text) {
  std::FILE* file = temporary.file;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  written = std::fflush(file) == 0 && written;
#if defined(_WIN32)
  written = _commit(_fileno(file)) == 0 && written;
#else
  written = fsync(fileno(file)) == 0 && written;
#endif
  written = std::fclose(file) == 0 && written;
  temporary.file = nullptr;
  if (!written) platform::RemoveFile(temporary.path);
  return written;
}

}  // namespace

TemporaryFile CreateTemporaryFileFor(const std::string& target) {
  TemporaryFile temporary;
  // The name is the folder's, not the target's with a suffix: a target whose
  // name is near the file systems' limit still gets a temporary that fits.
  std::size_t slash = target.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = folder + kTemporaryNamePrefix + NameSuffix() + ".tmp";
    bool nameTaken = false;
    temporary.file = CreateExclusively(path, target, nameTaken);
    if (temporary.file != nullptr) {
      temporary.path = std::move(path);
      return temporary;
    }
    if (!nameTaken) break;
  }
  return temporary;
}

bool IsReadOnlyFile(const std::string& path) {
  std::error_code error;
  fs::file_status status = fs::status(platform::FileSystemPath(path), error);
  if (error || !fs::exists(status)) return false;
  return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool ReplaceFileWith(const std::string& temporary, const std::string& target) {
  bool moved = MoveOver(temporary, target);
  if (!moved) platform::RemoveFile(temporary);
  return moved;
}

bool WriteFileWhole(const std::string& path, const std::string& text, const std::string& keepOldAs) {
  TemporaryFile temporary = CreateTemporaryFileFor(path);
  if (temporary.file == nullptr) return false;
  if (!WriteTemporary(temporary, text)) return false;
  std::error_code error;
  bool keepOld = !keepOldAs.empty() && fs::exists(fs::symlink_status(platform::FileSystemPath(path), error));
  if (keepOld && !MoveOver(path, keepOldAs)) {
    platform::RemoveFile(temporary.path);
    return false;
  }
  if (MoveOver(temporary.path, path)) return true;
  platform::RemoveFile(temporary.path);
  if (keepOld) MoveOver(keepOldAs, path);
  return false;
}
