// PNG pictures read through cairo.
#include "png_pixels.h"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

Picture::Picture(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    pixels_.reserve(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        std::uint32_t word = 0;
        std::memcpy(&word, data + static_cast<size_t>(y) * stride + x * 4, sizeof word);
        pixels_.push_back(Pixel{static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                                static_cast<int>(word & 0xFF)});
      }
    }
  }
  cairo_surface_destroy(surface);
}

int Blend(int over, int alpha, int under) { return (over * alpha + under * (255 - alpha) + 127) / 255; }

bool Near(const Pixel& a, const Pixel& b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}
