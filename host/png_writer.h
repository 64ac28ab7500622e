// A small PNG writer for the runner's pictures where no image library is at
// hand: 8-bit RGB, the image data deflated by zlib.
#pragma once

#include <string>
#include <vector>

// rgb holds width * height pixels, rows top to bottom, three bytes each.
// False with a message when the picture cannot be compressed or the file
// cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb,
              std::string& error);
