// Folders and directory listings of the Win32 subset, over POSIX calls. A
// listing is what NTFS gives: names matched without regard to letter case, in
// NTFS's order, so that scripts load here in the order they do in the game.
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

}  // namespace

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
