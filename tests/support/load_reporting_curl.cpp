// A libcurl stand-in for the Windows tests that has none of libcurl's
// functions and says on standard output when it is loaded, so that a test can
// see when the plugin first tries to load libcurl.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  static const char kLine[] = "libcurl stand-in loaded\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kLine, sizeof kLine - 1, &written, nullptr);
  return TRUE;
}
