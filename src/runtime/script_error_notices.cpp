// The script error notices: their text, the pace per script and the queue
// that the frame loop empties.
#include "runtime/script_error_notices.h"

#include <cctype>
#include <map>

#include "core/display_text.h"
#include "platform/win32.h"

namespace {

struct PendingNotices {
  std::vector<std::string> texts;
  // Script path -> the tick count of its last notice.
  std::map<std::string, std::uint32_t> lastShown;
};

PendingNotices& Pending() {
  static PendingNotices pending;
  return pending;
}

std::string FileNameOf(const std::string& path) {
  std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The length of a ":<line>:" at text[at], 0 when there is none.
std::size_t LineNumberLength(const std::string& text, std::size_t at) {
  if (at >= text.size() || text[at] != ':') return 0;
  std::size_t end = at + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == at + 1 || end >= text.size() || text[end] != ':') return 0;
  return end + 1 - at;
}

// The interpreter starts a message with where it was raised: the script's
// path, or its end after "..." when the path is long, then ":<line>:". That
// path is dropped, since the notice names the file; the line stays.
std::string WithoutScriptPath(const std::string& path, const std::string& line) {
  std::size_t colon = line.find(':');
  while (colon != std::string::npos && LineNumberLength(line, colon) == 0) colon = line.find(':', colon + 1);
  if (colon == std::string::npos) return line;
  std::string source = line.substr(0, colon);
  bool isScript = source == path;
  if (!isScript && source.compare(0, 3, "...") == 0) {
    std::string tail = source.substr(3);
    isScript = tail.size() <= path.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  }
  return isScript ? line.substr(colon + 1) : line;
}

bool NoticeIsDue(const std::string& path, std::uint32_t now) {
  auto& lastShown = Pending().lastShown;
  auto last = lastShown.find(path);
  // The tick count wraps: the time since is taken modulo 2^32.
  if (last != lastShown.end() && now - last->second < kScriptErrorNoticeIntervalMs) return false;
  lastShown[path] = now;
  return true;
}

}  // namespace

std::string ScriptErrorNoticeText(const std::string& path, const std::string& message) {
  std::string firstLine = message.substr(0, message.find_first_of("\r\n"));
  std::string text = FileNameOf(path) + ": " + WithoutScriptPath(path, firstLine);
  return display_text::OneLine(text, kScriptErrorNoticeLength);
}

void NoteScriptError(const std::string& path, const char* message) {
  try {
    if (!NoticeIsDue(path, GetTickCount())) return;
    Pending().texts.push_back(ScriptErrorNoticeText(path, message != nullptr ? message : ""));
  } catch (...) {
    // Out of memory: the log still has the error.
  }
}

std::vector<std::string> TakeScriptErrorNotices() {
  std::vector<std::string> texts;
  texts.swap(Pending().texts);
  return texts;
}

void ResetScriptErrorNotices() {
  Pending().texts.clear();
  Pending().lastShown.clear();
}
