// Reading a PE file's import directory from the file itself, without asking
// the loader, which would fail on the very library that is missing.
#include "platform/library_imports.h"

#if defined(_WIN32)

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/file_names.h"
#include "platform/win32.h"

namespace {

// Libraries larger than this are not read for their imports.
constexpr long kLargestRead = 256L * 1024 * 1024;
// Imports of imports beside the library are followed this deep.
constexpr int kDeepestChain = 4;
// Marks the 64-bit optional header. The field offsets used in ReadHeaders hold for this layout
// alone, so other files are turned away.
constexpr std::uint16_t kPe32PlusMagic = 0x20B;

using Bytes = std::vector<unsigned char>;

// Loads the whole file so that later reads are plain offsets into bytes. A failed seek or ftell
// leaves size at -1, which the size > 0 test rejects together with an empty file; a short read
// also fails. The file is closed on each path once it is open.
bool ReadAll(const std::string& path, Bytes& bytes) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (file == nullptr) return false;
  bool read = std::fseek(file, 0, SEEK_END) == 0;
  long size = read ? std::ftell(file) : -1;
  read = size > 0 && size <= kLargestRead && std::fseek(file, 0, SEEK_SET) == 0;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size));
    read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  return read;
}

// Reads a little-endian value: the bytes 0B 02 give 0x020B. A read past the end returns false and
// leaves value as it was, so offsets taken from the file can be passed in unchecked.
bool Word(const Bytes& bytes, std::size_t at, std::uint16_t& value) {
  if (at + 2 > bytes.size()) return false;
  value = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  return true;
}

// The bytes are widened to unsigned before the shift, since a top byte of 0x80 or more shifted by
// 24 would run into the sign bit of an int.
bool Dword(const Bytes& bytes, std::size_t at, std::uint32_t& value) {
  if (at + 4 > bytes.size()) return false;
  value = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
          (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  return true;
}

// One range of the image and where its bytes lie in the file. The address is relative to the image
// base, and size is the size of the data in the file, not in memory.
struct Section {
  std::uint32_t address, size, fileOffset;
};

struct Image {
  std::vector<Section> sections;
  // Stays 0 for a library that imports nothing.
  std::uint32_t importsAddress = 0;
};

// Follows the headers in file order: the offset at 0x3C leads to the "PE" signature, then 4 bytes
// on to the 20-byte COFF header, then to the optional header, then to the section table.
bool ReadHeaders(const Bytes& bytes, Image& image) {
  std::uint32_t peOffset = 0, signature = 0;
  std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!Dword(bytes, 0x3C, peOffset) || !Dword(bytes, peOffset, signature) || signature != 0x00004550) return false;
  std::size_t coff = peOffset + 4;
  std::size_t optional = coff + 20;
  if (!Word(bytes, coff + 2, sectionCount) || !Word(bytes, coff + 16, optionalSize)) return false;
  if (!Word(bytes, optional, magic) || magic != kPe32PlusMagic) return false;
  std::uint32_t directoryCount = 0;
  // The imports are the second data directory, so at least two must be present. Entries take 8
  // bytes and start at 112, which puts this one at 120.
  if (!Dword(bytes, optional + 108, directoryCount) || directoryCount < 2) return false;
  if (!Dword(bytes, optional + 112 + 8, image.importsAddress)) return false;
  // The optional header's size is taken from the file, as the number of directories in it can
  // vary.
  std::size_t table = optional + optionalSize;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    Section section{};
    std::size_t at = table + 40u * i;
    if (!Dword(bytes, at + 12, section.address) || !Dword(bytes, at + 16, section.size) ||
        !Dword(bytes, at + 20, section.fileOffset)) {
      return false;
    }
    image.sections.push_back(section);
  }
  return true;
}

// The file offset of an address of the loaded image; false outside every section.
bool FileOffset(const Image& image, std::uint32_t address, std::size_t& offset) {
  for (const Section& section : image.sections) {
    // The subtraction comes after the lower bound test, so it cannot wrap. With a section at
    // 0x2000 of size 0x600 and file offset 0x1200, address 0x2040 maps to 0x1240, while 0x2600 is
    // already outside.
    if (address < section.address || address - section.address >= section.size) continue;
    offset = static_cast<std::size_t>(section.fileOffset) + (address - section.address);
    return true;
  }
  return false;
}

// Stops at the zero byte, at the end of the file or at MAX_PATH characters, so a name without a
// terminator still ends.
std::string NameAt(const Bytes& bytes, std::size_t at) {
  std::string name;
  while (at < bytes.size() && bytes[at] != 0 && name.size() < MAX_PATH) name += static_cast<char>(bytes[at++]);
  return name;
}

// Keeps the trailing slash so that a file name can be appended directly. A bare name gives "",
// which makes the lookups beside it relative to the current folder.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// API sets are names the loader maps itself, with no file behind them.
bool IsApiSet(const std::string& name) {
  return _strnicmp(name.c_str(), "api-ms-", 7) == 0 || _strnicmp(name.c_str(), "ext-ms-", 7) == 0;
}

bool IsOnSearchPath(const std::wstring& name) {
  wchar_t found[MAX_PATH];
  DWORD length = SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr);
  // SearchPathW returns 0 when nothing is found, and the size it needs when the buffer is too
  // small; neither counts as found.
  return length > 0 && length < MAX_PATH;
}

// Searches depth first and returns the first name that fails each check. The set of visited paths
// ends cycles, such as two libraries importing each other. The library asked about is at depth 0,
// so files down to depth 4 are read.
std::string FindMissing(const std::string& path, int depth, std::set<std::string>& seen) {
  if (depth > kDeepestChain || !seen.insert(path).second) return {};
  std::string folder = FolderOf(path);
  for (const std::string& name : platform::ImportedLibraries(path)) {
    std::wstring wide = platform::WideName(name);
    // A module already loaded in the process satisfies the import, so its file is not looked for.
    if (wide.empty() || IsApiSet(name) || GetModuleHandleW(wide.c_str()) != nullptr) continue;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Only whether the call succeeds matters; the attributes are not used. A library found here is
    // checked for its own imports, while one found on the search path is not followed.
    if (platform::FileAttributes(folder + name, data)) {
      std::string deeper = FindMissing(folder + name, depth + 1, seen);
      if (!deeper.empty()) return deeper;
      continue;
    }
    if (!IsOnSearchPath(wide)) return name;
  }
  return {};
}

}  // namespace

namespace platform {

// Any file that cannot be read or parsed gives an empty list, which FindMissing treats like a
// library with no imports.
std::vector<std::string> ImportedLibraries(const std::string& path) {
  std::vector<std::string> names;
  Bytes bytes;
  Image image;
  std::size_t descriptor = 0;
  if (!ReadAll(path, bytes) || !ReadHeaders(bytes, image) || image.importsAddress == 0) return names;
  if (!FileOffset(image, image.importsAddress, descriptor)) return names;
  // Descriptors of 20 bytes, the name's address at 12, up to one of zeros.
  for (;; descriptor += 20) {
    std::uint32_t lookup = 0, nameAddress = 0;
    std::size_t nameOffset = 0;
    // Running off the end of the file also ends the loop, so a table without its closing entry
    // cannot loop forever.
    if (!Dword(bytes, descriptor, lookup) || !Dword(bytes, descriptor + 12, nameAddress) || nameAddress == 0) break;
    // A name address outside the sections skips that one entry and the walk goes on.
    if (FileOffset(image, nameAddress, nameOffset)) names.push_back(NameAt(bytes, nameOffset));
  }
  return names;
}

// If a.dll imports b.dll from its own folder and b.dll imports c.dll, which is found nowhere, the
// result is "c.dll".
std::string MissingImport(const std::string& path) {
  std::set<std::string> seen;
  return FindMissing(path, 0, seen);
}

}  // namespace platform

#endif
