// The console's history and its file, one entry a line. The file may have
// been edited or damaged by anything: a line that is not valid UTF-8, holds
// control characters or is too long is skipped, never shown.
#include "console/console_history.h"

#include <sstream>

#include "core/file_read.h"
#include "core/file_replace.h"
#include "core/logging.h"

namespace {

// The bytes of a UTF-8 sequence that starts with this byte; 0 for a byte
// that starts none.
std::size_t SequenceLength(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

// Well-formed UTF-8 without control characters other than tabs.
bool IsShowableText(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
      ++at;
      continue;
    }
    std::size_t length = SequenceLength(byte);
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

std::string EscapeHistoryEntry(const std::string& entry) {
  std::string line;
  line.reserve(entry.size());
  for (char c : entry) {
    if (c == '\\') line += "\\\\";
    else if (c == '\n') line += "\\n";
    else line += c;
  }
  return line;
}

bool UnescapeHistoryLine(const std::string& line, std::string& entry) {
  entry.clear();
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] != '\\') {
      entry += line[at];
      continue;
    }
    if (++at == line.size()) return false;
    if (line[at] == '\\') entry += '\\';
    else if (line[at] == 'n') entry += '\n';
    else return false;
  }
  if (entry.empty()) return false;
  // Each line of a chunk must be showable; the line ends are the escapes'.
  std::istringstream lines(entry);
  for (std::string part; std::getline(lines, part);) {
    if (!IsShowableText(part)) return false;
  }
  return true;
}

bool ConsoleHistory::Load(const std::string& path) {
  entries.clear();
  walk = kNotWalking;
  FileContent content = ReadWholeFile(path);
  if (content.outcome == FileReadOutcome::kMissing) return true;
  if (content.outcome != FileReadOutcome::kRead) {
    LOG(WARNING) << DescribeUnreadFile(path, content);
    return false;
  }
  std::istringstream lines(content.text);
  std::size_t skipped = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string entry;
    if (line.size() > kMaxEntryBytes || !UnescapeHistoryLine(line, entry)) {
      ++skipped;
      continue;
    }
    entries.push_back(std::move(entry));
  }
  if (skipped != 0) LOG(WARNING) << path << ": " << skipped << " damaged lines skipped";
  if (entries.size() > kMaxEntries) entries.erase(entries.begin(), entries.end() - kMaxEntries);
  return true;
}

bool ConsoleHistory::Save(const std::string& path) const {
  std::string text;
  for (const std::string& entry : entries) text += EscapeHistoryEntry(entry) + "\n";
  if (WriteFileWhole(path, text)) return true;
  LOG(WARNING) << "The console's history could not be written to " << path;
  return false;
}

void ConsoleHistory::Add(const std::string& entry) {
  walk = kNotWalking;
  if (entry.empty() || (!entries.empty() && entries.back() == entry)) return;
  entries.push_back(entry);
  if (entries.size() > kMaxEntries) entries.erase(entries.begin());
}

bool ConsoleHistory::Older(const std::string& current, std::string& shown) {
  if (entries.empty() || walk == 0) return false;
  if (walk == kNotWalking) {
    typed = current;
    walk = entries.size();
  }
  shown = entries[--walk];
  return true;
}

bool ConsoleHistory::Newer(std::string& shown) {
  if (walk == kNotWalking) return false;
  if (++walk >= entries.size()) {
    walk = kNotWalking;
    shown = typed;
    return true;
  }
  shown = entries[walk];
  return true;
}
