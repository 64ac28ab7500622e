// Folders and directory listings of the Win32 subset, over POSIX calls.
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
