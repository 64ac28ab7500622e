// Writes a fuzzer's input to a fresh temporary file, for parsers that read files.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The file's path, or the empty text when it could not be written.
inline std::string WriteTempFile(const char* prefix, const std::uint8_t* data, std::size_t size) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) return {};
  for (std::size_t written = 0; written < size;) {
    ssize_t now = write(descriptor, data + written, size - written);
    if (now <= 0) break;
    written += static_cast<std::size_t>(now);
  }
  close(descriptor);
  return pattern;
}
