// Why Windows cannot load a library: which of the libraries it imports the
// system's search would not find. Windows itself only says "module not
// found", without a name, whether the library is missing or one it needs.
#pragma once

#include <string>
#include <vector>

namespace platform {

#if defined(_WIN32)
// The libraries a 64-bit PE file imports, as its import directory names
// them; empty when the file cannot be read or is no such file.
std::vector<std::string> ImportedLibraries(const std::string& path);
// The first library that the library at path needs, itself or through the
// libraries beside it that it imports, and that is neither loaded, nor
// beside it, nor on the system's search path; "" when none is missing.
std::string MissingImport(const std::string& path);
#endif

}  // namespace platform
