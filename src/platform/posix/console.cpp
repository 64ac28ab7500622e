// The console calls of the Win32 subset. Linux has no console to create: the
// process's inherited standard output is the console that can be attached to.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/last_error.h"
#include "platform/win32.h"

extern char** environ;

namespace {
bool attached = false;
}  // namespace

extern "C" BOOL AttachConsole(DWORD) {
  if (attached || fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    platform::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  attached = true;
  return TRUE;
}

extern "C" BOOL AllocConsole() {
  platform::SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// There is no console window to name.
extern "C" BOOL SetConsoleTitleA(LPCSTR) { return TRUE; }

extern "C" BOOL FreeConsole() {
  if (!attached) {
    platform::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  attached = false;
  return TRUE;
}

extern "C" HWND GetConsoleWindow() { return nullptr; }

extern "C" HMENU GetSystemMenu(HWND, BOOL) { return nullptr; }

extern "C" BOOL DeleteMenu(HMENU, UINT, UINT) {
  platform::SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

extern "C" HANDLE GetStdHandle(DWORD) { return INVALID_HANDLE_VALUE; }

extern "C" BOOL GetConsoleMode(HANDLE, DWORD*) {
  platform::SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

extern "C" BOOL SetConsoleMode(HANDLE, DWORD) {
  platform::SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

extern "C" BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL) { return TRUE; }

// Opens the address in the user's browser. The address is handed to xdg-open
// as one argument; no shell ever sees it.
extern "C" HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, int) {
  if (file == nullptr) return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(ERROR_FILE_NOT_FOUND));
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(file), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(ERROR_FILE_NOT_FOUND));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(33));
}
