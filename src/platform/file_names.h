// Whether two names in one folder name the same file, as the platform's file
// system tells names apart: on Windows without regard to letter case (by the
// system's own upper-case table, as NTFS does), elsewhere byte for byte.
#pragma once

#include <string>

#if defined(_WIN32)
#include <cctype>

#include "platform/win32.h"
#endif

namespace platform {

#if defined(_WIN32)

namespace file_names_detail {

// Names are UTF-8 where the plugin has them so, in the ANSI code page where
// they come straight from the system; a name that is no valid UTF-8 is read
// as the latter.
inline bool ToWide(const std::string& name, std::wstring& wide) {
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

inline bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace file_names_detail

inline bool SameFileName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::wstring wideA, wideB;
  if (!file_names_detail::ToWide(a, wideA) || !file_names_detail::ToWide(b, wideB)) {
    return file_names_detail::SameIgnoringAsciiCase(a, b);
  }
  return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(), static_cast<int>(wideB.size()),
                              TRUE) == CSTR_EQUAL;
}

#else

inline bool SameFileName(const std::string& a, const std::string& b) { return a == b; }

#endif

}  // namespace platform
