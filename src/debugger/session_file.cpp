// The debugger's session file (session_file.h).
#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "debugger/session_file.h"

#include <nlohmann/json.hpp>

#include "core/file_replace.h"
#include "platform/file_names.h"
#include "platform/paths.h"

const char kSessionFile[] = TARVIK_DIR "Debugger" TARVIK_SEP "session.json";

namespace {

constexpr std::size_t kTokenBytes = 16;

bool FillRandom(unsigned char* bytes, std::size_t size) {
#if defined(_WIN32)
  return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t got = getrandom(bytes + filled, size - filled, 0);
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
#endif
}

// The token opens the script states to whoever reads it: on systems with
// modes the file is its owner's alone (an old session file's mode is not
// kept); on Windows it has the game folder's own rights.
bool KeepToOwner(std::FILE* file) {
#if defined(_WIN32)
  (void)file;
  return true;
#else
  return fchmod(fileno(file), S_IRUSR | S_IWUSR) == 0;
#endif
}

bool WriteAndClose(std::FILE* file, const std::string& text) {
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  written = std::fflush(file) == 0 && written;
  return std::fclose(file) == 0 && written;
}

}  // namespace

std::string MakeSessionToken() {
  unsigned char bytes[kTokenBytes];
  if (!FillRandom(bytes, sizeof bytes)) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

bool WriteSessionFile(std::uint16_t port, const std::string& token) {
  platform::CreateFolder(TARVIK_DIR "Debugger");
  nlohmann::json session = {{"port", port}, {"token", token}};
  TemporaryFile temporary = CreateTemporaryFileFor(kSessionFile);
  if (temporary.file == nullptr) return false;
  // The mode is set before the token is written.
  if (!KeepToOwner(temporary.file)) {
    std::fclose(temporary.file);
    platform::RemoveFile(temporary.path);
    return false;
  }
  if (!WriteAndClose(temporary.file, session.dump() + "\n")) {
    platform::RemoveFile(temporary.path);
    return false;
  }
  return ReplaceFileWith(temporary.path, kSessionFile);
}

void RemoveSessionFile() { platform::RemoveFile(kSessionFile); }
