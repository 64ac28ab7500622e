// Making and removing a probe file (writable_folder.h).
#include "core/writable_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_replace.h"
#include "platform/file_names.h"
#include "platform/win32.h"

namespace {

// The reason the last creation failed, in the system's words.
std::string LastFailure() {
#if defined(_WIN32)
  // Read first, because later system calls may overwrite the thread's last error.
  DWORD error = GetLastError();
  wchar_t text[256];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                256, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  // FormatMessageW does not count the terminator, so length is at most 255 and this index stays
  // inside the buffer. A failed call gives 0, which leaves only the code to report.
  text[length] = L'\0';
  std::string code = "(error " + std::to_string(error) + ")";
  return length == 0 ? code : platform::Utf8Name(text) + " " + code;
#else
  return std::strerror(errno);
#endif
}

}  // namespace

bool CanCreateFilesIn(const std::string& folder, std::string& problem) {
  TemporaryFile probe = CreateTemporaryFileFor(folder + "write-check");
  if (probe.file == nullptr) {
    problem = LastFailure();
    return false;
  }
  // Closed before the removal, since Windows by default refuses to delete a file that is still
  // open.
  std::fclose(probe.file);
  platform::RemoveFile(probe.path);
  return true;
}
