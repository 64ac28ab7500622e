// Folders, directory listings and file attributes of the Win32 subset, over
// POSIX calls. A listing is what NTFS gives: names matched without regard to
// letter case, in NTFS's order, so that scripts load here in the order they do
// in the game.
#include "platform/win32.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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
  std::string folder;
  std::vector<std::string> names;  // matching names in NTFS order
  size_t next = 0;
};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// NTFS orders names by their upper-case form ("B.lua" before "_a.lua").
bool NtfsOrder(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
  });
}

// The names of the folder that match the pattern, in NTFS order; false when
// the folder cannot be read.
bool ListMatches(const std::string& folder, const std::string& pattern, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) {
    if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
    if (std::strlen(entry->d_name) >= MAX_PATH) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), NtfsOrder);
  return true;
}

// Fills data with the next matching entry; false when there is none.
bool NextMatch(FindState* state, WIN32_FIND_DATAA* data) {
  if (state->next == state->names.size()) return false;
  const std::string& name = state->names[state->next++];
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  struct stat info {};
  std::string full = state->folder + name;
  bool isDir = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  data->dwFileAttributes = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  return true;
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
  auto* state = new FindState{folder, {}};
  if (!ListMatches(folder, name, state->names)) {
    delete state;
    platform::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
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
  delete static_cast<FindState*>(find);
  return TRUE;
}
