// Reads a PNG picture back for tests that check what it shows.
#pragma once

#include <string>
#include <vector>

struct Pixel {
  int red, green, blue;
};

class Picture {
 public:
  // Empty (width 0) when the file is not a PNG picture.
  explicit Picture(const std::string& path);
  int Width() const { return width_; }
  int Height() const { return height_; }
  Pixel At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> pixels_;
};

// The colour a component shows when drawn with alpha over a background.
int Blend(int over, int alpha, int under);
// Each component within tolerance of the other's.
bool Near(const Pixel& a, const Pixel& b, int tolerance = 2);
