// The console's input line: UTF-8 text and a cursor that always stands on a
// character boundary, with the editing keys' operations.
#pragma once

#include <cstddef>
#include <string>

class InputLine {
 public:
  const std::string& Text() const { return text; }
  // The cursor as a byte offset into Text().
  std::size_t Cursor() const { return cursor; }
  void Set(const std::string& replacement);
  void Clear() { Set(std::string()); }
  // Inserts the characters at the cursor, which moves past them.
  void Insert(const std::string& characters);
  void Left();
  void Right();
  void Home() { cursor = 0; }
  void End() { cursor = text.size(); }
  // Removes the character before the cursor, or the one at it.
  void Backspace();
  void Delete();

 private:
  std::size_t PreviousBoundary(std::size_t from) const;
  std::size_t NextBoundary(std::size_t from) const;

  std::string text;
  std::size_t cursor = 0;
};
