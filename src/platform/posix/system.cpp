// Last error, the millisecond tick count with its test clock, and run-time
// library loading of the Win32 subset.
#include <dlfcn.h>
#include <time.h>

#include <atomic>

#include "platform/posix/last_error.h"
#include "platform/win32.h"

namespace {
thread_local DWORD lastError = 0;
std::atomic<bool> testClockSet{false};
std::atomic<DWORD> testClockValue{0};
}  // namespace

namespace platform {
void SetLastError(DWORD error) { lastError = error; }
}  // namespace platform

extern "C" DWORD GetLastError() { return lastError; }

// Like Windows, milliseconds since an arbitrary start, wrapping every 2^32 ms.
extern "C" DWORD GetTickCount() {
  if (testClockSet.load(std::memory_order_acquire)) return testClockValue.load(std::memory_order_acquire);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ull + now.tv_nsec / 1000000;
  return static_cast<DWORD>(ms);
}

extern "C" void PlatformSetTickCount(DWORD ticks) {
  testClockValue.store(ticks, std::memory_order_release);
  testClockSet.store(true, std::memory_order_release);
}

extern "C" void PlatformUseSystemTickCount() { testClockSet.store(false, std::memory_order_release); }

extern "C" HMODULE LoadLibraryA(LPCSTR fileName) {
  void* module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) platform::SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* symbol = module == nullptr ? nullptr : dlsym(module, name);
  if (symbol == nullptr) {
    platform::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  if (module != nullptr && dlclose(module) == 0) return TRUE;
  platform::SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
