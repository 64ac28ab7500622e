// Every path and file name the plugin uses, fixed at build time per platform.
// (The logging library's default log file, the null device, is set where that
// library is compiled: cmake/Dependencies.cmake.)
#pragma once

#if defined(_WIN32)
#define TARVIK_DIR ".\\Tarvik\\"
#define TARVIK_SEP "\\"
#else
#define TARVIK_DIR "./Tarvik/"
#define TARVIK_SEP "/"
#endif

namespace paths {

constexpr const char* kPluginDir = TARVIK_DIR;
constexpr const char* kScriptsDir = TARVIK_DIR "Scripts" TARVIK_SEP;
constexpr const char* kLibsDir = TARVIK_DIR "Libs" TARVIK_SEP;
constexpr const char* kNativeLibsDir = TARVIK_DIR "Libs" TARVIK_SEP "C" TARVIK_SEP;
constexpr const char* kScriptPattern = TARVIK_DIR "Scripts" TARVIK_SEP "*.lua";
constexpr const char* kSettingsFile = TARVIK_DIR "Settings.json";
constexpr const char* kNativesFile = TARVIK_DIR "Natives.json";
// The names natives had in earlier databases, and its stamp beside it.
constexpr const char* kNativeNamesFile = TARVIK_DIR "NativeNames.json";
constexpr const char* kLogConfigFile = TARVIK_DIR "Log.conf";
// The logging configuration that the players' zip ships, read when the
// player has no Log.conf; an update of the zip replaces it.
constexpr const char* kDefaultLogConfigFile = TARVIK_DIR "Log.default.conf";
// The annotation files for script authors' editors.
constexpr const char* kDefinitionsDir = TARVIK_DIR "Definitions" TARVIK_SEP;
// Each script's saved data, made at the first save.
constexpr const char* kDataDir = TARVIK_DIR "Data" TARVIK_SEP;
// The profiles of scripts that the menu's "Profile 10 s" wrote.
constexpr const char* kProfilesDir = TARVIK_DIR "Profiles" TARVIK_SEP;
// The lines typed into the in-game console, kept across starts.
constexpr const char* kConsoleHistoryFile = TARVIK_DIR "console_history.txt";

// The module search paths replace the interpreter's defaults; the doubled
// separator before the second "?" is part of the value.
#if defined(_WIN32)
constexpr const char* kLuaPath = ".\\Tarvik\\Libs\\?.lua;.\\Tarvik\\Libs\\\\?\\init.lua";
constexpr const char* kLuaCPath = ".\\Tarvik\\Libs\\C\\?.dll;.\\Tarvik\\Libs\\C\\\\?\\core.dll";
constexpr const char* kConsoleDevice = "CONOUT$";
// The LuaJIT library the plugin is linked with, by the name the system knows it.
constexpr const char* kLuaJitLibrary = "lua51.dll";
constexpr const char* kCurlLibraryNames[] = {"libcurl-x64.dll", "libcurl.dll", "curl.dll"};
#else
constexpr const char* kLuaPath = "./Tarvik/Libs/?.lua;./Tarvik/Libs//?/init.lua";
constexpr const char* kLuaCPath = "./Tarvik/Libs/C/?.so;./Tarvik/Libs/C//?/core.so";
// The inherited standard output is the console: there is no device to reopen.
constexpr const char* kConsoleDevice = nullptr;
constexpr const char* kLuaJitLibrary = "libluajit-5.1.so.2";
constexpr const char* kCurlLibraryNames[] = {"libcurl.so.4", "libcurl.so"};
#endif

}  // namespace paths
