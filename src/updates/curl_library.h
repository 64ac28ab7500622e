// libcurl found at run time by file name: the table of the functions taken
// from it, and the names tried. The plugin works without it, minus updates.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "updates/curl_api.h"

struct CurlFunctionTable {
  // The loaded library; the only validity mark, the functions below are
  // meaningful only while it is set.
  HMODULE module = nullptr;
  curl::EasyInit easy_init = nullptr;
  curl::EasySetopt easy_setopt = nullptr;
  curl::EasyPerform easy_perform = nullptr;
  curl::EasyStrerror easy_strerror = nullptr;
  curl::EasyGetinfo easy_getinfo = nullptr;
  curl::EasyCleanup easy_cleanup = nullptr;
  curl::SlistAppend slist_append = nullptr;
  curl::SlistFreeAll slist_free_all = nullptr;
};

// Filled by UpdatesController::LoadCurl; never emptied once loaded.
extern CurlFunctionTable CurlFunctions;

// The functions looked up, in the order of the table's entries.
extern const char* const CurlFunctionNames[8];

// The library file names tried in order: the platform's list unless a test
// has set its own.
const std::vector<std::string>& CurlLibraryNames();

// Test controls: replace the names tried, and release a loaded library so
// that the next check searches again.
void SetCurlLibraryNames(std::vector<std::string> names);
void ReleaseCurl();
