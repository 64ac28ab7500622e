// The debugger's session file (session_file.h).
#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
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
  return WriteFileWhole(kSessionFile, session.dump() + "\n");
}

void RemoveSessionFile() { platform::RemoveFile(kSessionFile); }
