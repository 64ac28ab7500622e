#include "host/console_pause.h"

#if defined(_WIN32)

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr wchar_t kPrompt[] = L"\r\nPress any key to close this window.\r\n";

// Only this process is attached: the console was made for it, and goes with it.
bool ConsoleIsOurOwn() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

HANDLE OpenConsoleDevice(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

void WriteConsoleText(HANDLE output, const wchar_t* text) {
  DWORD written = 0;
  WriteConsoleW(output, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
}

// For the tests, TARVIK_HOST_PAUSE_REPORT=FILE: the key is pressed by the
// runner itself once the prompt is shown, and the console's text written to
// FILE afterwards, as a player would have seen it.
const char* PauseReportFile() { return std::getenv("TARVIK_HOST_PAUSE_REPORT"); }

void PressKey(HANDLE input) {
  INPUT_RECORD press {};
  press.EventType = KEY_EVENT;
  press.Event.KeyEvent.bKeyDown = TRUE;
  press.Event.KeyEvent.wRepeatCount = 1;
  press.Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
  press.Event.KeyEvent.uChar.UnicodeChar = L' ';
  DWORD written = 0;
  WriteConsoleInputW(input, &press, 1, &written);
}

void WriteScreenText(HANDLE output, const char* file) {
  CONSOLE_SCREEN_BUFFER_INFO info {};
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  std::FILE* report = std::fopen(file, "wb");
  if (report == nullptr) return;
  std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD read = 0;
    ReadConsoleOutputCharacterW(output, &row[0], static_cast<DWORD>(row.size()), COORD{0, y}, &read);
    std::wstring text = row.substr(0, read);
    text.erase(text.find_last_not_of(L' ') + 1);
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string line(static_cast<std::size_t>(size), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &line[0], size, nullptr, nullptr);
    std::fprintf(report, "%s\n", line.c_str());
  }
  std::fclose(report);
}

// Keys pressed while the runner ran do not count: only one after the prompt.
void WaitForKey(HANDLE input) {
  for (;;) {
    INPUT_RECORD record {};
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

void PauseInOwnConsole() {
  if (!ConsoleIsOurOwn()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  HANDLE input = OpenConsoleDevice(L"CONIN$");
  HANDLE output = OpenConsoleDevice(L"CONOUT$");
  if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE) {
    FlushConsoleInputBuffer(input);
    WriteConsoleText(output, kPrompt);
    const char* report = PauseReportFile();
    if (report != nullptr) PressKey(input);
    WaitForKey(input);
    if (report != nullptr) WriteScreenText(output, report);
  }
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
}

}  // namespace

void KeepOwnConsoleOpenAtExit() { std::atexit(PauseInOwnConsole); }

#else

void KeepOwnConsoleOpenAtExit() {}

#endif
