// Reading a whole file that comes from outside (settings, the native
// database) without ever blocking on it or throwing: a path that is not a
// regular file, a directory or a FIFO say, is refused before it is read.
#pragma once

#include <string>

enum class FileReadOutcome {
  kRead,        // text holds the whole file
  kMissing,     // nothing at the path
  kNotRegular,  // something other than a regular file; problem names it ("a directory")
  kFailed,      // it exists but cannot be read; problem holds the system's reason
};

struct FileContent {
  FileReadOutcome outcome = FileReadOutcome::kFailed;
  std::string text;
  std::string problem;
};

FileContent ReadWholeFile(const std::string& path);

// One sentence for an ERROR record about a file that was not read, naming it:
// "<path> is a directory, not a regular file: it is not read".
std::string DescribeUnreadFile(const std::string& path, const FileContent& content);
