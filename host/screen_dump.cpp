// Formatting of the screen dump's lines.
#include "host/screen_dump.h"

#include <cstdio>
#include <cstring>

namespace {

// A value that rounds to zero is written "0.0000", whatever its sign.
std::string Number(float value) {
  // The longest finite float has 39 digits before the point; with sign, point, four decimals and
  // terminator that makes 46 bytes, so 64 hold it.
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
  // -0.00004 prints as "-0.0000" and loses its sign; -0.00006 prints as "-0.0001" and keeps it.
  return std::strcmp(text, "-0.0000") == 0 ? "0.0000" : text;
}

// Components go out as the script passed them: 300 stays 300 here, while the screenshots clamp it
// to 255.
std::string Color(const host::Color& color) {
  return std::to_string(color.red) + " " + std::to_string(color.green) + " " + std::to_string(color.blue) + " " +
         std::to_string(color.alpha);
}

std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\\') {
      // Doubled so that a typed backslash and n differs from a real line break.
      line += "\\\\";
    } else {
      line += c;
    }
  }
  return line;
}

// Visitor for ScreenDumpLine: std::visit needs an overload for each kind of Drawing, or the build
// fails.
struct LineOf {
  std::string operator()(const host::DrawnText& text) const {
    return "text " + Number(text.x) + " " + Number(text.y) + " " + Number(text.scale) + " " + Color(text.color) +
           " " + OneLine(text.text);
  }
  std::string operator()(const host::DrawnRect& rect) const {
    return "rect " + Number(rect.x) + " " + Number(rect.y) + " " + Number(rect.width) + " " + Number(rect.height) +
           " " + Color(rect.color);
  }
  std::string operator()(const host::PostedNotification& posted) const {
    return "notify " + std::to_string(posted.ms) + " " + OneLine(posted.text);
  }
  std::string operator()(const host::PlayedSound& sound) const {
    return "sound " + OneLine(sound.name) + " " + OneLine(sound.set);
  }
};

}  // namespace

std::string ScreenDumpLine(std::uint64_t frame, const host::Drawing& drawing) {
  return std::to_string(frame) + " " + std::visit(LineOf{}, drawing);
}
