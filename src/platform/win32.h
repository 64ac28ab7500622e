// The small set of Windows calls the plugin makes. On Windows these are the
// system's own; on Linux src/platform/posix/ implements exactly this subset.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
// Marks the library's entry point as exported.
#define TARVIK_EXPORT __declspec(dllexport)
#else
#define TARVIK_EXPORT __attribute__((visibility("default")))
#include <cstdarg>
#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using WORD = unsigned short;
using DWORD = std::uint32_t;
using UINT64 = std::uint64_t;
using LONGLONG = std::int64_t;
using PUINT64 = std::uint64_t*;
using LPCSTR = const char*;
using LPVOID = void*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HWND = void*;
using FARPROC = void (*)();
using UINT = unsigned int;
using HMENU = void*;
using PHANDLER_ROUTINE = BOOL (*)(DWORD controlType);
using WCHAR = char16_t;
using HKL = void*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define TRUE 1
#define FALSE 0
#define WINAPI
#define APIENTRY

constexpr DWORD MAX_PATH = 260;
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD ATTACH_PARENT_PROCESS = static_cast<DWORD>(-1);
constexpr int SW_SHOWNORMAL = 1;
constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD ENABLE_QUICK_EDIT_MODE = 0x40;
constexpr DWORD ENABLE_EXTENDED_FLAGS = 0x80;
constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT MF_BYCOMMAND = 0;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Only the whole 64-bit value, the one part the plugin reads.
union LARGE_INTEGER {
  LONGLONG QuadPart;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  char cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// 100-nanosecond intervals since 1601-01-01 (UTC), in two halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

extern "C" {
DWORD GetLastError();
// The system's text for an error code, as Windows words it; the length written, 0 when none.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                     DWORD size, va_list* arguments);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
// Only GetFileExInfoStandard, filling a WIN32_FILE_ATTRIBUTE_DATA.
BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information);
DWORD GetTickCount();
// A monotonic high-resolution counter and its ticks per second.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// A library already in the process, by its file name (on Linux, its soname);
// no reference is added.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The file a loaded library came from; the length written, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
BOOL AttachConsole(DWORD processId);
BOOL AllocConsole();
BOOL SetConsoleTitleA(LPCSTR title);
BOOL FreeConsole();
// Linux has no console window and no console input: these find nothing.
HWND GetConsoleWindow();
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
HANDLE GetStdHandle(DWORD which);
BOOL GetConsoleMode(HANDLE console, DWORD* mode);
BOOL SetConsoleMode(HANDLE console, DWORD mode);
// No console sends control events there: a handler is accepted and never called.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int showCommand);
// The keyboard: Linux has no windows, and one layout, US English (0x0409),
// without dead keys, unless a test chose a German one (0x0407) with AltGr
// and the dead keys ^ and the acute; keyState's high bit marks a key held, the low bit of
// VK_CAPITAL's entry Caps Lock on. The characters of the key as UTF-16
// units: their count, 0 for a key without any.
HWND GetForegroundWindow();
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
DWORD GetCurrentProcessId();
HKL GetKeyboardLayout(DWORD threadId);
int ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, WCHAR* buffer, int size, UINT flags,
                HKL layout);

// Test controls of the Linux stand-in; they do not exist on Windows.
// The tick count follows the system clock until a test value is set.
void PlatformSetTickCount(DWORD ticks);
void PlatformUseSystemTickCount();
// Likewise for the performance counter, which counts nanoseconds.
void PlatformSetPerformanceCounter(LONGLONG count);
void PlatformUseSystemPerformanceCounter();
// The keyboard layout that GetKeyboardLayout reports: German, or US English.
void PlatformUseGermanKeyboard(BOOL german);
}
#endif
