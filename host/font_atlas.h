// The screen font's glyphs as coverage bitmaps, for the Windows runner's
// pictures: rendered from DejaVu Sans on the build machine (font_atlas_maker.cpp)
// into a generated source file, at kEmPixels pixels to the em.
#pragma once

namespace font_atlas {

struct Glyph {
  int codepoint;
  double advance;  // pixels at kEmPixels
  // The coverage box relative to the origin on the baseline (y grows down).
  int left, top, width, height;
  const unsigned char* coverage;  // width * height bytes, rows top to bottom
};

extern const double kEmPixels;
extern const double kAscent;  // pixels above the baseline at kEmPixels
extern const int kFallback;   // the code point drawn for one the atlas lacks
extern const Glyph kGlyphs[];
extern const int kGlyphCount;

}  // namespace font_atlas
