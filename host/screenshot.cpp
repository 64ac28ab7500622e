// Renders a frame's drawing with cairo and a DejaVu font through FreeType.
// cairo refuses text that is not UTF-8 (and then draws nothing more), so
// every text is given to it as well-formed UTF-8.
// The game draws script text over script rectangles whatever their order, so
// the rectangles go first, then the texts, then the notification feed.
#include "host/screenshot.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "host/screen_text.h"

namespace {

struct Rgba {
  double red, green, blue, alpha;
};

double Channel(int value) { return std::clamp(value, 0, 255) / 255.0; }

Rgba ToRgba(const host::Color& color) {
  return Rgba{Channel(color.red), Channel(color.green), Channel(color.blue), Channel(color.alpha)};
}

Rgba ToRgba(const int (&color)[4]) { return Rgba{Channel(color[0]), Channel(color[1]), Channel(color[2]), Channel(color[3])}; }

void SetColor(cairo_t* cr, const Rgba& color) { cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha); }

// Loaded once and kept for the process: cairo caches faces beyond their last use.
cairo_font_face_t* ScreenFont(std::string& error) {
  static cairo_font_face_t* face = nullptr;
  static std::string loadError;
  if (face != nullptr || !loadError.empty()) {
    error = loadError;
    return face;
  }
  static FT_Library library = nullptr;
  FT_Face ftFace = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, TARVIK_SCREEN_FONT, 0, &ftFace) != 0) {
    loadError = error = std::string("cannot load the font ") + TARVIK_SCREEN_FONT;
    return nullptr;
  }
  face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
  return face;
}

void SetTextScale(cairo_t* cr, double scale) { cairo_set_font_size(cr, scale * kTextEmPerScale * kScreenHeight); }

// (x, y) in pixels is the top-left corner of the text's line.
void ShowText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_move_to(cr, x, y + font.ascent);
  cairo_show_text(cr, ScreenUtf8(text).c_str());
}

void DrawRect(cairo_t* cr, const host::DrawnRect& rect) {
  double width = rect.width * kScreenWidth;
  double height = rect.height * kScreenHeight;
  cairo_rectangle(cr, rect.x * kScreenWidth - width / 2, rect.y * kScreenHeight - height / 2, width, height);
  SetColor(cr, ToRgba(rect.color));
  cairo_fill(cr);
}

void DrawText(cairo_t* cr, const host::DrawnText& text) {
  SetTextScale(cr, text.scale);
  double x = text.x * kScreenWidth;
  if (text.centred) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, ScreenUtf8(text.text).c_str(), &extents);
    x -= extents.x_advance / 2;
  }
  SetColor(cr, ToRgba(text.color));
  ShowText(cr, x, text.y * kScreenHeight, text.text);
}

void DrawNotifications(cairo_t* cr, const std::vector<std::string>& notifications) {
  SetTextScale(cr, kNotificationTextScale);
  double height = kNotificationHeight * kScreenHeight;
  double padding = kNotificationPadding * kScreenWidth;
  double top = kNotificationTop * kScreenHeight;
  for (const std::string& text : notifications) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, ScreenUtf8(text).c_str(), &extents);
    double width = std::max(kNotificationMinWidth * kScreenWidth, extents.x_advance + 2 * padding);
    cairo_rectangle(cr, 0, top, width, height);
    SetColor(cr, ToRgba(kNotificationBox));
    cairo_fill(cr);
    SetColor(cr, ToRgba(kNotificationText));
    ShowText(cr, padding, top + height / 4.5, text);
    top += height + kNotificationGap * kScreenHeight;
  }
}

}  // namespace

bool SaveScreenshot(const host::ScreenFrame& frame, const std::vector<std::string>& notifications,
                    const std::string& path, std::string& error) {
  cairo_font_face_t* font = ScreenFont(error);
  if (font == nullptr) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kScreenWidth, kScreenHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, Channel(kScreenBackground[0]), Channel(kScreenBackground[1]), Channel(kScreenBackground[2]));
  cairo_paint(cr);
  cairo_set_font_face(cr, font);

  for (const host::DrawnRect& rect : frame.Rects()) DrawRect(cr, rect);
  for (const host::DrawnText& text : frame.Texts()) DrawText(cr, text);
  DrawNotifications(cr, notifications);

  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}
