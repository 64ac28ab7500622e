// Editing the input line a character at a time, where a character may take
// up to four bytes.
#include "console/input_line.h"

namespace {

// A UTF-8 continuation byte has the bits 10xxxxxx, so the mask 0xC0 leaves 0x80: in "é" (C3 A9),
// A9 passes, while the lead C3 leaves 0xC0 and does not.
bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

void InputLine::Set(const std::string& replacement) {
  text = replacement;
  cursor = text.size();
}

void InputLine::Insert(const std::string& characters) {
  text.insert(cursor, characters);
  cursor += characters.size();
}

void InputLine::Left() { cursor = PreviousBoundary(cursor); }

void InputLine::Right() { cursor = NextBoundary(cursor); }

void InputLine::Backspace() {
  if (cursor == 0) return;
  std::size_t start = PreviousBoundary(cursor);
  text.erase(start, cursor - start);
  cursor = start;
}

void InputLine::Delete() {
  if (cursor == text.size()) return;
  text.erase(cursor, NextBoundary(cursor) - cursor);
}

// Goes back at least one byte, then over continuation bytes to the lead: in "aé" (61 C3 A9), from
// 3 it tries 2 (A9) and stops at 1 (C3).
std::size_t InputLine::PreviousBoundary(std::size_t from) const {
  if (from == 0) return 0;
  std::size_t at = from - 1;
  while (at > 0 && IsContinuationByte(text[at])) --at;
  return at;
}

std::size_t InputLine::NextBoundary(std::size_t from) const {
  if (from >= text.size()) return text.size();
  std::size_t at = from + 1;
  while (at < text.size() && IsContinuationByte(text[at])) ++at;
  return at;
}
