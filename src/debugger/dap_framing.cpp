// DapFraming (dap_framing.h).
#include "debugger/dap_framing.h"

#include <cctype>
#include <cstring>

namespace {

// The only header fields a client sends.
constexpr const char* kKnownFields[] = {"content-length", "content-type"};

bool StartsLikeKnownField(const char* text, std::size_t size) {
  for (const char* field : kKnownFields) {
    std::size_t length = std::strlen(field);
    std::size_t compared = size < length ? size : length;
    bool same = true;
    for (std::size_t i = 0; i < compared && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(text[i])) == field[i];
    }
    // A text no longer than the field may still be arriving, so "Cont" passes; a longer one needs
    // the colon right after the name, so "Content-Lengthy" does not.
    if (same && (size <= length || text[length] == ':')) return true;
  }
  return false;
}

bool SameName(const std::string& line, std::size_t colon, const char* name) {
  if (colon != std::strlen(name)) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// Digits only, with optional blanks around them; false past the limit.
bool ReadLength(const std::string& text, std::size_t limit, std::size_t& length, bool& tooLarge) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t digits = 0;
  length = 0;
  tooLarge = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    length = length * 10 + static_cast<std::size_t>(text[i] - '0');
    // Checked after each digit, so length is at most limit before the next multiplication and a
    // long run of digits cannot wrap around to a small number.
    if (length > limit) {
      tooLarge = true;
      return false;
    }
  }
  while (i < text.size() && text[i] == ' ') ++i;
  return digits > 0 && i == text.size();
}

}  // namespace

const char* DapFraming::Describe(Result result) {
  switch (result) {
    case Result::kNotDap: return "sent something that is not a debug adapter message";
    case Result::kHeaderTooLarge: return "sent a header over 64 KB";
    case Result::kBodyTooLarge: return "announced a message over 16 MB";
    default: return "";
  }
}

// One Feed may bring several messages or part of one, so the caller repeats this until it gets
// something other than kMessage. A fault of kNeedMore stands for no fault yet.
DapFraming::Result DapFraming::Next(std::string& body) {
  if (fault != Result::kNeedMore) return fault;
  if (!haveHeader) {
    Result header = ReadHeader();
    if (header != Result::kMessage) {
      if (header != Result::kNeedMore) fault = header;
      return header;
    }
  }
  // The header is already gone from the buffer and haveHeader stays set, so a body that comes in
  // pieces is waited for without parsing the header again.
  if (buffer.size() < bodyLength) return Result::kNeedMore;
  body.assign(buffer, 0, bodyLength);
  buffer.erase(0, bodyLength);
  haveHeader = false;
  return Result::kMessage;
}

// Reads the header block once it is whole; each line already there must
// be a field a client sends, so that an HTTP request or garbage is told
// at its first bytes, not after 64 KB.
DapFraming::Result DapFraming::ReadHeader() {
  std::size_t end = buffer.find("\r\n\r\n");
  // The end + 2 takes in the line break of the last field, so that line counts as whole. For
  // "Content-Length: 5" and its blank line, end is 17 and scanned 19.
  std::size_t scanned = end == std::string::npos ? buffer.size() : end + 2;
  std::size_t lineStart = 0;
  bool haveLength = false;
  while (lineStart < scanned) {
    std::size_t lineEnd = buffer.find("\r\n", lineStart);
    bool whole = lineEnd != std::string::npos && lineEnd < scanned;
    std::size_t lineSize = (whole ? lineEnd : scanned) - lineStart;
    // The first byte of the blank line that ends the header is no field.
    bool endStarting = !whole && lineSize == 1 && buffer[lineStart] == '\r';
    if (!endStarting && !StartsLikeKnownField(buffer.data() + lineStart, lineSize)) return Result::kNotDap;
    // An unfinished line can only be the last one; it stays in the buffer, and the next call scans
    // the header again from its start.
    if (!whole) break;
    std::string line = buffer.substr(lineStart, lineSize);
    std::size_t colon = line.find(':');
    // A whole line can lack the colon: an empty one, or a cut-off name such as "Content-Len",
    // passes the prefix test above.
    if (colon == std::string::npos) return Result::kNotDap;
    if (SameName(line, colon, "content-length")) {
      bool tooLarge = false;
      // When the field is repeated, the last value counts.
      if (!ReadLength(line.substr(colon + 1), kMaxBodyBytes, bodyLength, tooLarge)) {
        return tooLarge ? Result::kBodyTooLarge : Result::kNotDap;
      }
      haveLength = true;
    }
    lineStart = lineEnd + 2;
  }
  if (end == std::string::npos) {
    return buffer.size() > kMaxHeaderBytes ? Result::kHeaderTooLarge : Result::kNeedMore;
  }
  // A header that arrives complete skips the size test above, so it is measured here, blank line
  // included.
  if (end + 4 > kMaxHeaderBytes) return Result::kHeaderTooLarge;
  if (!haveLength) return Result::kNotDap;
  buffer.erase(0, end + 4);
  haveHeader = true;
  // Here kMessage means only that the header is complete; Next goes on to the body.
  return Result::kMessage;
}
