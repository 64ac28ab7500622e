// Renders a frame's drawing without cairo, for the Windows runner: rectangles
// with their edges' partial pixels, text from the glyph atlas of the screen
// font (host/font_atlas.h) scaled with a box filter, and the PNG written by
// host/png_writer.cpp. The layout is the Linux renderer's (screenshot.cpp):
// rectangles first, then the texts, then the notification feed.
#include <algorithm>
#include <cmath>

#include "host/font_atlas.h"
#include "host/png_writer.h"
#include "host/screen_text.h"
#include "host/screenshot.h"

namespace {

struct Rgba {
  float red, green, blue, alpha;
};

float Channel(int value) { return std::clamp(value, 0, 255) / 255.0f; }

Rgba ToRgba(const host::Color& color) {
  return Rgba{Channel(color.red), Channel(color.green), Channel(color.blue), Channel(color.alpha)};
}

Rgba ToRgba(const int (&color)[4]) { return Rgba{Channel(color[0]), Channel(color[1]), Channel(color[2]), Channel(color[3])}; }

// The picture in linear 0..1 components, composed with the over operator.
class Canvas {
 public:
  Canvas() : pixels_(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3) {
    for (size_t i = 0; i < pixels_.size(); i += 3) {
      for (int c = 0; c < 3; ++c) pixels_[i + c] = Channel(kScreenBackground[c]);
    }
  }

  // Paints pixel (x, y) with the colour at this much of its alpha.
  void Blend(int x, int y, const Rgba& color, float coverage) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight || coverage <= 0) return;
    float alpha = color.alpha * std::min(coverage, 1.0f);
    float* pixel = &pixels_[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
    const float source[3] = {color.red, color.green, color.blue};
    for (int c = 0; c < 3; ++c) pixel[c] = source[c] * alpha + pixel[c] * (1 - alpha);
  }

  std::vector<unsigned char> Bytes() const {
    std::vector<unsigned char> bytes(pixels_.size());
    for (size_t i = 0; i < pixels_.size(); ++i) bytes[i] = static_cast<unsigned char>(std::lround(pixels_[i] * 255));
    return bytes;
  }

 private:
  std::vector<float> pixels_;
};

// How much of pixel p (covering p..p+1) lies within from..to.
float Overlap(int p, double from, double to) {
  return static_cast<float>(std::max(0.0, std::min<double>(p + 1, to) - std::max<double>(p, from)));
}

// An area in pixels, its edges' pixels partly covered.
void FillArea(Canvas& canvas, double left, double top, double right, double bottom, const Rgba& color) {
  int x0 = std::max(0, static_cast<int>(std::floor(left)));
  int x1 = std::min(kScreenWidth, static_cast<int>(std::ceil(right)));
  int y0 = std::max(0, static_cast<int>(std::floor(top)));
  int y1 = std::min(kScreenHeight, static_cast<int>(std::ceil(bottom)));
  for (int y = y0; y < y1; ++y) {
    float rowCoverage = Overlap(y, top, bottom);
    for (int x = x0; x < x1; ++x) canvas.Blend(x, y, color, rowCoverage * Overlap(x, left, right));
  }
}

const font_atlas::Glyph& GlyphOf(int codepoint) {
  const font_atlas::Glyph* end = font_atlas::kGlyphs + font_atlas::kGlyphCount;
  auto before = [](const font_atlas::Glyph& glyph, int wanted) { return glyph.codepoint < wanted; };
  const font_atlas::Glyph* found = std::lower_bound(font_atlas::kGlyphs, end, codepoint, before);
  if (found != end && found->codepoint == codepoint) return *found;
  return *std::lower_bound(font_atlas::kGlyphs, end, font_atlas::kFallback, before);
}

// The font at one text scale: pixels per atlas pixel.
struct TextSize {
  explicit TextSize(double scale) : factor(scale * kTextEmPerScale * kScreenHeight / font_atlas::kEmPixels) {}
  double factor;

  double Ascent() const { return font_atlas::kAscent * factor; }
  double Advance(const std::string& text) const {
    double advance = 0;
    for (int point : ScreenCodePoints(text)) advance += GlyphOf(point).advance * factor;
    return advance;
  }
};

// The atlas pixels that screen pixel p spans along one axis, with their shares of it.
struct Span {
  int first = 0, last = -1;
  double from = 0, to = 0;
};

Span SourceSpan(int p, double origin, double factor, int size) {
  Span span;
  span.from = (p - origin) / factor;
  span.to = (p + 1 - origin) / factor;
  span.first = std::max(0, static_cast<int>(std::floor(span.from)));
  span.last = std::min(size - 1, static_cast<int>(std::ceil(span.to)) - 1);
  return span;
}

// The glyph's coverage of one screen pixel: the mean of the atlas pixels under it.
float Coverage(const font_atlas::Glyph& glyph, const Span& xs, const Span& ys) {
  double sum = 0;
  for (int sy = ys.first; sy <= ys.last; ++sy) {
    double rowShare = std::min<double>(sy + 1, ys.to) - std::max<double>(sy, ys.from);
    const unsigned char* row = glyph.coverage + static_cast<size_t>(sy) * glyph.width;
    for (int sx = xs.first; sx <= xs.last; ++sx) {
      double share = std::min<double>(sx + 1, xs.to) - std::max<double>(sx, xs.from);
      sum += rowShare * share * row[sx];
    }
  }
  return static_cast<float>(sum / ((xs.to - xs.from) * (ys.to - ys.from) * 255));
}

// The glyph with its origin at (originX, baseline) in pixels.
void DrawGlyph(Canvas& canvas, const font_atlas::Glyph& glyph, double originX, double baseline, double factor,
               const Rgba& color) {
  if (glyph.width == 0) return;
  double left = originX + glyph.left * factor;
  double top = baseline + glyph.top * factor;
  int x0 = static_cast<int>(std::floor(left));
  int x1 = static_cast<int>(std::ceil(left + glyph.width * factor));
  int y0 = static_cast<int>(std::floor(top));
  int y1 = static_cast<int>(std::ceil(top + glyph.height * factor));
  for (int y = std::max(0, y0); y < std::min(kScreenHeight, y1); ++y) {
    Span ys = SourceSpan(y, top, factor, glyph.height);
    for (int x = std::max(0, x0); x < std::min(kScreenWidth, x1); ++x) {
      canvas.Blend(x, y, color, Coverage(glyph, SourceSpan(x, left, factor, glyph.width), ys));
    }
  }
}

// (x, y) in pixels is the top-left corner of the text's line.
void ShowText(Canvas& canvas, const TextSize& size, double x, double y, const std::string& text, const Rgba& color) {
  double baseline = y + size.Ascent();
  for (int point : ScreenCodePoints(text)) {
    const font_atlas::Glyph& glyph = GlyphOf(point);
    DrawGlyph(canvas, glyph, x, baseline, size.factor, color);
    x += glyph.advance * size.factor;
  }
}

void DrawRect(Canvas& canvas, const host::DrawnRect& rect) {
  double width = rect.width * kScreenWidth;
  double height = rect.height * kScreenHeight;
  double left = rect.x * kScreenWidth - width / 2;
  double top = rect.y * kScreenHeight - height / 2;
  FillArea(canvas, left, top, left + width, top + height, ToRgba(rect.color));
}

void DrawText(Canvas& canvas, const host::DrawnText& text) {
  TextSize size(text.scale);
  double x = text.x * kScreenWidth;
  if (text.centred) x -= size.Advance(text.text) / 2;
  ShowText(canvas, size, x, text.y * kScreenHeight, text.text, ToRgba(text.color));
}

void DrawNotifications(Canvas& canvas, const std::vector<std::string>& notifications) {
  TextSize size(kNotificationTextScale);
  double height = kNotificationHeight * kScreenHeight;
  double padding = kNotificationPadding * kScreenWidth;
  double top = kNotificationTop * kScreenHeight;
  for (const std::string& text : notifications) {
    double width = std::max(kNotificationMinWidth * kScreenWidth, size.Advance(text) + 2 * padding);
    FillArea(canvas, 0, top, width, top + height, ToRgba(kNotificationBox));
    ShowText(canvas, size, padding, top + height / 4.5, text, ToRgba(kNotificationText));
    top += height + kNotificationGap * kScreenHeight;
  }
}

}  // namespace

bool SaveScreenshot(const host::ScreenFrame& frame, const std::vector<std::string>& notifications,
                    const std::string& path, std::string& error) {
  Canvas canvas;
  for (const host::DrawnRect& rect : frame.Rects()) DrawRect(canvas, rect);
  for (const host::DrawnText& text : frame.Texts()) DrawText(canvas, text);
  DrawNotifications(canvas, notifications);
  return WritePng(path, kScreenWidth, kScreenHeight, canvas.Bytes(), error);
}
