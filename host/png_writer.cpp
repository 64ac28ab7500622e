// PNG files by hand: the signature, IHDR, one IDAT with the zlib stream of
// the rows, and IEND.
#include "host/png_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#if defined(_WIN32)
#include "platform/file_names.h"
#endif

namespace {

using Bytes = std::vector<unsigned char>;

void PutBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void PutChunk(Bytes& out, const char type[4], const Bytes& body) {
  PutBigEndian(out, static_cast<std::uint32_t>(body.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The zlib stream of the rows. Unfiltered rows of a menu picture (large
// areas of one colour) deflate to a few percent of their size.
bool Deflate(const Bytes& raw, Bytes& out) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  out.resize(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    return false;
  }
  out.resize(size);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb,
              std::string& error) {
  // Each row starts with its filter type, 0: the bytes as they are.
  Bytes raw;
  size_t rowBytes = static_cast<size_t>(width) * 3;
  raw.reserve((rowBytes + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + y * rowBytes, rgb.begin() + (y + 1) * rowBytes);
  }
  Bytes header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  // 8 bits per channel, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});

  Bytes image;
  if (!Deflate(raw, image)) {
    error = "cannot write " + path + ": the picture could not be compressed";
    return false;
  }
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", image);
  PutChunk(file, "IEND", {});

#if defined(_WIN32)
  std::FILE* out = platform::OpenFile(path, "wb");
#else
  std::FILE* out = std::fopen(path.c_str(), "wb");
#endif
  bool written = out != nullptr && std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (!written) error = "cannot write " + path + ": " + std::strerror(errno);
  if (out != nullptr && std::fclose(out) != 0 && written) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    written = false;
  }
  return written;
}
