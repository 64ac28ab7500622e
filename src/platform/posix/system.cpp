// Last error, the millisecond tick count and the performance counter with
// their test clocks, and run-time library loading of the Win32 subset.
#include <dlfcn.h>
#include <link.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "platform/posix/last_error.h"
#include "platform/win32.h"

namespace {
thread_local DWORD lastError = 0;
std::atomic<bool> testClockSet{false};
std::atomic<DWORD> testClockValue{0};
std::atomic<bool> testCounterSet{false};
std::atomic<LONGLONG> testCounterValue{0};
constexpr LONGLONG kNanosecondsPerSecond = 1000000000;
}  // namespace

namespace platform {
void SetLastError(DWORD error) { lastError = error; }
}  // namespace platform

extern "C" DWORD GetLastError() { return lastError; }

namespace {

struct ErrorText {
  DWORD code;
  const char* text;
};

// Windows' own wording for every code that this stand-in sets.
const ErrorText kErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NO_MORE_FILES, "There are no more files.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
};

}  // namespace

// Only system messages without inserts, the one use the plugin makes of it.
extern "C" DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size,
                                va_list*) {
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
    platform::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code != messageId) continue;
    size_t length = std::strlen(entry.text);
    if (length >= size) break;
    std::memcpy(buffer, entry.text, length + 1);
    return static_cast<DWORD>(length);
  }
  platform::SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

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

// Nanoseconds of CLOCK_MONOTONIC; Windows never fails these calls on its
// supported versions, and neither does this.
extern "C" BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (testCounterSet.load(std::memory_order_acquire)) {
    count->QuadPart = testCounterValue.load(std::memory_order_acquire);
    return TRUE;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
  return TRUE;
}

extern "C" BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kNanosecondsPerSecond;
  return TRUE;
}

extern "C" void PlatformSetPerformanceCounter(LONGLONG count) {
  testCounterValue.store(count, std::memory_order_release);
  testCounterSet.store(true, std::memory_order_release);
}

extern "C" void PlatformUseSystemPerformanceCounter() { testCounterSet.store(false, std::memory_order_release); }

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

extern "C" HMODULE GetModuleHandleA(LPCSTR moduleName) {
  void* module = moduleName == nullptr ? nullptr : dlopen(moduleName, RTLD_LAZY | RTLD_NOLOAD);
  if (module == nullptr) {
    platform::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Loaded before, so it stays loaded with the reference given back.
  dlclose(module);
  return module;
}

extern "C" DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
  link_map* map = nullptr;
  if (module == nullptr || size == 0 || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    platform::SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  size_t length = std::strlen(map->l_name);
  // As Windows does: a name that does not fit is cut and still ends in a null.
  size_t written = length < size ? length : size - 1;
  std::memcpy(fileName, map->l_name, written);
  fileName[written] = '\0';
  return static_cast<DWORD>(length < size ? length : size);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  if (module != nullptr && dlclose(module) == 0) return TRUE;
  platform::SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
