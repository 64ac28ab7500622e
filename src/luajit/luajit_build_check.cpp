// Tells the plugin's own LuaJIT from any other by the marker that the
// project's LuaJIT patch adds (cmake/luajit-build-marker.patch).
#include "luajit/luajit_build_check.h"

#include <luajit.h>

#include "luajit/own_luajit.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"

#ifndef TARVIK_LUAJIT_BUILD_ID
#error "TARVIK_LUAJIT_BUILD_ID is set by the build (cmake/LuaJIT.cmake)"
#endif
#define TARVIK_TEXT_(x) #x
#define TARVIK_TEXT(x) TARVIK_TEXT_(x)

namespace {

// The marker's name and form, as the patch defines them.
constexpr char kMarkerFunction[] = "tarvik_luajit_build";
using MarkerFunction = const char* (*)();

#if defined(_WIN32)
// In UTF-8, as records take names: the ANSI form cannot spell every folder.
std::string ModuleFile(HMODULE module) {
  wchar_t file[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, file, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return paths::kLuaJitLibrary;
  std::string name = platform::Utf8Name(file);
  return name.empty() ? paths::kLuaJitLibrary : name;
}
#else
std::string ModuleFile(HMODULE module) {
  char file[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, file, sizeof file);
  if (length == 0 || length >= sizeof file) return paths::kLuaJitLibrary;
  return std::string(file, length);
}
#endif

}  // namespace

const char* ExpectedLuaJitBuild() { return LUAJIT_VERSION " build " TARVIK_TEXT(TARVIK_LUAJIT_BUILD_ID); }

std::string LuaJitBuildProblem(const char* found, const char* expected) {
  if (found == nullptr) return "it has no build marker of Tarvik's LuaJIT";
  if (std::string(found) == expected) return "";
  return "it was built as \"" + std::string(found) + "\", Tarvik needs \"" + expected + "\"";
}

LuaJitBuildCheck CheckLuaJitBuild() {
  LuaJitBuildCheck check;
  // The system binds an import to the loaded module of that name, so this is
  // the library whose functions the plugin calls.
  HMODULE library = GetModuleHandleA(paths::kLuaJitLibrary);
  if (library == nullptr) {
    check.file = paths::kLuaJitLibrary;
    check.problem = "it is not loaded in the game";
    return check;
  }
  check.file = ModuleFile(library);
  // Through the generic function pointer, as GetProcAddress's type differs per platform.
  auto marker = reinterpret_cast<MarkerFunction>(reinterpret_cast<void (*)()>(GetProcAddress(library, kMarkerFunction)));
  check.problem = LuaJitBuildProblem(marker != nullptr ? marker() : nullptr, ExpectedLuaJitBuild());
  if (!check.problem.empty()) return check;
  // Only the build the marker names is asked for the functions of its own.
  std::string missing;
  if (!FindOwnLuaJitFunctions(library, missing)) check.problem = "it lacks " + missing;
  return check;
}
