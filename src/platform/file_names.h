// File names are UTF-8 inside the plugin (records, menu rows, chunk names).
// On Windows these calls take and give them through the system's wide (W)
// functions, so that any name works whatever the machine's ANSI code page;
// on Linux names are bytes and the calls are the plain ones. And whether two
// names in one folder name the same file, as the platform's file system
// tells names apart: on Windows without regard to letter case (by the
// system's own upper-case table, as NTFS does), elsewhere byte for byte.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct FoundFile {
  std::string name;  // the name alone, without the folder
  bool directory = false;
};

// The entries that match a pattern such as "folder\*.lua", in the listing's
// order. False when the listing cannot be made (the folder is missing).
bool ListFiles(const std::string& pattern, std::vector<FoundFile>& found);
// GetFileAttributesEx's standard information of a file or folder.
bool FileAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data);
// fopen with a UTF-8 name; errno tells why it failed.
std::FILE* OpenFile(const std::string& path, const char* mode);
// The changes to the file system, by UTF-8 names. Each returns false on
// failure, with GetLastError telling why (errno for the files on Linux).
bool CreateFolder(const std::string& path);
bool RemoveFile(const std::string& path);
// Moves from over to, replacing a file there, and flushes the move to the disk.
bool MoveFileOver(const std::string& from, const std::string& to);
// The name as std::filesystem takes it: its narrow strings are in the ANSI
// code page on Windows, which only a wide path avoids.
std::filesystem::path FileSystemPath(const std::string& path);

#if defined(_WIN32)
// The conversions between UTF-8 and the system's UTF-16; "" for a name that
// does not convert.
std::wstring WideName(const std::string& name);
std::string Utf8Name(const wchar_t* name);
#endif

// Whether two names in one folder name the same file: on Windows without
// regard to letter case, by the system's own comparison; elsewhere byte for byte.
bool SameFileName(const std::string& a, const std::string& b);

}  // namespace platform
