// Listing, statting and opening files by UTF-8 names (file_names.h).
#include "platform/file_names.h"

#include <cctype>
#include <cerrno>

namespace platform {

#if defined(_WIN32)

// Converts in two passes: the first call, with no buffer, returns the length in UTF-16 units, the
// second fills a string of that size. The byte count is passed, so the length has no terminator in
// it; the wstring keeps its own. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead of
// turning into replacement characters that would name another file. The callers below take the
// empty result as failure.
std::wstring WideName(const std::string& name) {
  if (name.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                   nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), wide.data(),
                      length);
  return wide;
}

// With -1 as the input length the count includes the terminator: "a.lua" gives 6, and an empty
// name gives 1, which is why 1 or less returns "".
std::string Utf8Name(const wchar_t* name) {
  int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow.data(), length, nullptr, nullptr);
  narrow.pop_back();  // the terminator
  return narrow;
}

// Appends to found without clearing it. A folder that exists but holds no match also gives false,
// since FindFirstFileW then returns no handle.
bool ListFiles(const std::string& pattern, std::vector<FoundFile>& found) {
  std::wstring widePattern = WideName(pattern);
  if (widePattern.empty()) return false;
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileW(widePattern.c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return false;
  // The first entry already came with the handle, so it is stored before FindNextFileW overwrites
  // it.
  do {
    std::string name = Utf8Name(entry.cFileName);
    if (!name.empty()) found.push_back({name, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return true;
}

bool FileAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  std::wstring wide = WideName(path);
  return !wide.empty() && GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  std::wstring wide = WideName(path);
  std::wstring wideMode = WideName(mode);
  if (wide.empty() || wideMode.empty()) {
    // The conversion does not set errno, so it is set here for callers that read it after a null
    // result.
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(wide.c_str(), wideMode.c_str());
}

bool CreateFolder(const std::string& path) {
  std::wstring wide = WideName(path);
  if (wide.empty()) {
    // An empty path never reaches a system call, so without this GetLastError would still hold the
    // code of some earlier call.
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

bool RemoveFile(const std::string& path) {
  std::wstring wide = WideName(path);
  if (wide.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return DeleteFileW(wide.c_str()) != 0;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  std::wstring wideFrom = WideName(from);
  std::wstring wideTo = WideName(to);
  if (wideFrom.empty() || wideTo.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than becoming a copy and a
  // delete.
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Gives an empty path for a name that does not convert.
std::filesystem::path FileSystemPath(const std::string& path) { return std::filesystem::path(WideName(path)); }

#else

// The calls here are the ones in posix/files.cpp, which match without regard to letter case and
// return the names already sorted, so the order must be kept as it comes.
bool ListFiles(const std::string& pattern, std::vector<FoundFile>& found) {
  WIN32_FIND_DATAA entry;
  HANDLE listing = FindFirstFileA(pattern.c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return false;
  do {
    found.push_back({entry.cFileName, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(listing, &entry));
  // Frees the state that FindFirstFileA allocated for the listing.
  FindClose(listing);
  return true;
}

bool FileAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool CreateFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

// POSIX rename replaces an existing file at the target, and fails when the two paths are on
// different file systems.
bool MoveFileOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

std::filesystem::path FileSystemPath(const std::string& path) { return std::filesystem::path(path); }

#endif

}  // namespace platform

#if defined(_WIN32)

namespace {

// Names are UTF-8 where the plugin has them so, in the ANSI code page where
// they come straight from the system; a name that is no valid UTF-8 is read
// as the latter.
bool ToWide(const std::string& name, std::wstring& wide) {
  // UTF-8 must come first: its strict flag rejects bytes that are not UTF-8, while the ANSI page,
  // read without that flag, accepts nearly anything. For example, the byte C4 followed by ".lua"
  // is malformed UTF-8, so the name is read in the ANSI code page, where 1252 makes it "Ä.lua".
  for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int length = MultiByteToWideChar(codePage, flags, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (length <= 0) continue;
    wide.assign(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, name.data(), static_cast<int>(name.size()), &wide[0], length);
    return true;
  }
  return false;
}

// The fallback for names that neither code page converts, an empty one among them. Only A to Z are
// sure to be folded; the casts matter because tolower is undefined for negative char values.
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

namespace platform {

// Each name picks its code page on its own, so a UTF-8 name and an ANSI one can still compare
// equal. The TRUE asks for case to be ignored; a failed comparison returns 0, which is not
// CSTR_EQUAL and so counts as different.
bool SameFileName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::wstring wideA, wideB;
  if (!ToWide(a, wideA) || !ToWide(b, wideB)) return SameIgnoringAsciiCase(a, b);
  return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(), static_cast<int>(wideB.size()),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace platform

#else

namespace platform {

// "Menu.lua" and "menu.lua" are two files here.
bool SameFileName(const std::string& a, const std::string& b) { return a == b; }

}  // namespace platform

#endif
