// Loading libcurl by file name with the system's standard library search,
// taking the eight functions the requests need.
#include "updates/curl_library.h"

#include <iterator>

#include "platform/paths.h"
#include "updates/updates_controller.h"

CurlFunctionTable CurlFunctions;

const char* const CurlFunctionNames[8] = {
    "curl_easy_init",     "curl_easy_setopt",  "curl_easy_perform", "curl_easy_strerror",
    "curl_easy_getinfo", "curl_easy_cleanup", "curl_slist_append", "curl_slist_free_all",
};

namespace {

// A function-local list, ready whenever the first check asks for it.
std::vector<std::string>& ActiveLibraryNames() {
  static std::vector<std::string> names(std::begin(paths::kCurlLibraryNames), std::end(paths::kCurlLibraryNames));
  return names;
}

// GetProcAddress's pointer type differs per platform; the generic function
// pointer between the two keeps the cast warning-free everywhere.
template <typename Function>
Function As(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// Fills the table from module; false, with the table untouched, when any
// function is missing.
bool TakeFunctions(HMODULE module) {
  FARPROC found[8];
  for (int i = 0; i < 8; ++i) {
    found[i] = GetProcAddress(module, CurlFunctionNames[i]);
    if (found[i] == nullptr) return false;
  }
  CurlFunctions.easy_init = As<curl::EasyInit>(found[0]);
  CurlFunctions.easy_setopt = As<curl::EasySetopt>(found[1]);
  CurlFunctions.easy_perform = As<curl::EasyPerform>(found[2]);
  CurlFunctions.easy_strerror = As<curl::EasyStrerror>(found[3]);
  CurlFunctions.easy_getinfo = As<curl::EasyGetinfo>(found[4]);
  CurlFunctions.easy_cleanup = As<curl::EasyCleanup>(found[5]);
  CurlFunctions.slist_append = As<curl::SlistAppend>(found[6]);
  CurlFunctions.slist_free_all = As<curl::SlistFreeAll>(found[7]);
  CurlFunctions.module = module;
  return true;
}

}  // namespace

const std::vector<std::string>& CurlLibraryNames() { return ActiveLibraryNames(); }

void SetCurlLibraryNames(std::vector<std::string> names) { ActiveLibraryNames() = std::move(names); }

void ReleaseCurl() {
  if (CurlFunctions.module == nullptr) return;
  FreeLibrary(CurlFunctions.module);
  CurlFunctions = CurlFunctionTable{};
}

namespace {

// libcurl sets itself up at its first handle, loading the system libraries
// it uses (its security and network helpers). That happens here, on the
// script thread, rather than in the worker's first transfer: on Windows
// loading a library takes the loader's lock, which the plugin's unload holds
// while it waits for the worker, so a worker loading one then would outlast
// the plugin.
void SetUpCurl() {
  curl::Handle* handle = CurlFunctions.easy_init();
  if (handle != nullptr) CurlFunctions.easy_cleanup(handle);
}

}  // namespace

bool UpdatesController::LoadCurl() {
  for (const std::string& name : CurlLibraryNames()) {
    if (CurlFunctions.module != nullptr) break;
    HMODULE module = LoadLibraryA(name.c_str());
    if (module == nullptr) continue;
    // A library that lacks a function is of no use: release it, try the next.
    if (!TakeFunctions(module)) {
      FreeLibrary(module);
      continue;
    }
    SetUpCurl();
  }
  return CurlFunctions.module != nullptr;
}
