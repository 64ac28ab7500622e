// Folders, directory listings and file attributes of the Win32 subset, over
// POSIX calls.
#include "platform/win32.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/last_error.h"

namespace {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
  }
}

struct FindState {
  DIR* dir;
  std::string folder;
  std::string pattern;
};

// Fills data with the next entry matching the pattern; false when there is none.
bool NextMatch(FindState* state, WIN32_FIND_DATAA* data) {
  while (dirent* entry = readdir(state->dir)) {
    if (fnmatch(state->pattern.c_str(), entry->d_name, 0) != 0) continue;
    size_t length = std::strlen(entry->d_name);
    if (length >= MAX_PATH) continue;
    std::memcpy(data->cFileName, entry->d_name, length + 1);
    struct stat info {};
    std::string full = state->folder + entry->d_name;
    bool isDir = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    data->dwFileAttributes = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return true;
  }
  return false;
}

// Seconds between 1601-01-01, where Windows file times start, and 1970-01-01.
constexpr unsigned long long kUnixEpochInFileTime = 11644473600ull;

FILETIME FileTimeFrom(const timespec& time) {
  unsigned long long ticks = (static_cast<unsigned long long>(time.tv_sec) + kUnixEpochInFileTime) * 10000000ull +
                             static_cast<unsigned long long>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

extern "C" BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (name == nullptr || information == nullptr || level != GetFileExInfoStandard) {
    platform::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat info {};
  if (stat(name, &info) != 0) {
    platform::SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  data->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = FileTimeFrom(info.st_ctim);
  data->ftLastAccessTime = FileTimeFrom(info.st_atim);
  data->ftLastWriteTime = FileTimeFrom(info.st_mtim);
  auto size = static_cast<unsigned long long>(info.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

extern "C" BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (mkdir(path, 0777) == 0) return TRUE;
  platform::SetLastError(ErrorFromErrno(errno));
  return FALSE;
}

extern "C" HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::string text = pattern;
  size_t slash = text.rfind('/');
  std::string folder = slash == std::string::npos ? "./" : text.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    platform::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* state = new FindState{dir, folder, name};
  if (!NextMatch(state, data)) {
    FindClose(state);
    platform::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return state;
}

extern "C" BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) {
    platform::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (NextMatch(static_cast<FindState*>(find), data)) return TRUE;
  platform::SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

extern "C" BOOL FindClose(HANDLE find) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) {
    platform::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* state = static_cast<FindState*>(find);
  closedir(state->dir);
  delete state;
  return TRUE;
}
