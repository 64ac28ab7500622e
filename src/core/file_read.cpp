// ReadWholeFile: the file is looked at before it is opened, and opened so
// that a FIFO swapped in meanwhile cannot block (POSIX: O_NONBLOCK, then the
// opened file's own type is checked again).
#include "core/file_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <filesystem>

#include "platform/file_names.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Reads a file into a FileContent whose outcome tells how the attempt ended. ReadWholeFile passes
// the path to the ReadRegularFile of the platform, which checks the type, opens the file and
// collects it in pieces of up to 64 KiB. Results are built by Outcome and Failure, so a read that
// breaks off halfway returns the reason and none of the text gathered so far. DescribeUnreadFile
// later makes a sentence of the outcome and problem.
FileContent Outcome(FileReadOutcome outcome, std::string problem = {}) {
  FileContent content;
  content.outcome = outcome;
  content.problem = std::move(problem);
  return content;
}

FileContent Failure(int error) { return Outcome(FileReadOutcome::kFailed, std::strerror(error)); }

#if defined(_WIN32)

FileContent ReadRegularFile(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(path), error);
  if (status.type() == std::filesystem::file_type::not_found) return Outcome(FileReadOutcome::kMissing);
  if (status.type() == std::filesystem::file_type::directory) {
    return Outcome(FileReadOutcome::kNotRegular, "a directory");
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return Outcome(FileReadOutcome::kNotRegular, "something else");
  }
  std::FILE* file = platform::OpenFile(path, "rb");
  if (file == nullptr) return Failure(errno);
  FileContent content = Outcome(FileReadOutcome::kRead);
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.text.append(buffer, got);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. errno is
  // saved because fclose may change it.
  bool failed = std::ferror(file) != 0;
  int error_number = errno;
  std::fclose(file);
  return failed ? Failure(error_number) : content;
}

#else

struct FileKind {
  mode_t type;
  const char* name;
};

const FileKind kFileKinds[] = {
    {S_IFDIR, "a directory"},       {S_IFIFO, "a FIFO"},          {S_IFSOCK, "a socket"},
    {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
};

const char* KindName(mode_t mode) {
  for (const FileKind& kind : kFileKinds) {
    // The file type is one number within the S_IFMT bits, not a set of flags, so it is compared
    // whole; on Linux a socket shares a bit with a directory.
    if ((mode & S_IFMT) == kind.type) return kind.name;
  }
  return "something else";
}

// ENOTDIR means that a folder in the path is really a file, as in "a.txt/b", so nothing can exist
// there.
bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Reads to the end from the descriptor, which stays the caller's to close. An empty file gives
// kRead with an empty text.
FileContent ReadOpened(int descriptor) {
  FileContent content = Outcome(FileReadOutcome::kRead);
  char buffer[65536];
  for (;;) {
    ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got == 0) return content;
    if (got > 0) {
      // A read may return less than was asked for, so only 0 counts as the end; one interrupted by
      // a signal (EINTR) is simply repeated.
      content.text.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      return Failure(errno);
    }
  }
}

FileContent ReadRegularFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return IsMissing(errno) ? Outcome(FileReadOutcome::kMissing) : Failure(errno);
  }
  if (!S_ISREG(info.st_mode)) return Outcome(FileReadOutcome::kNotRegular, KindName(info.st_mode));

  int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The file may have vanished since stat, so a missing one is told apart here as well.
  if (descriptor < 0) return IsMissing(errno) ? Outcome(FileReadOutcome::kMissing) : Failure(errno);
  FileContent content;
  // fstat asks about the opened file itself, whatever the path names by now, and its answer
  // replaces the one from stat.
  if (fstat(descriptor, &info) != 0) {
    content = Failure(errno);
  } else if (!S_ISREG(info.st_mode)) {
    content = Outcome(FileReadOutcome::kNotRegular, KindName(info.st_mode));
  } else {
    content = ReadOpened(descriptor);
  }
  // The three branches above all come through here, so the descriptor is closed once whatever the
  // outcome.
  close(descriptor);
  return content;
}

#endif

}  // namespace

FileContent ReadWholeFile(const std::string& path) { return ReadRegularFile(path); }

std::string DescribeUnreadFile(const std::string& path, const FileContent& content) {
  switch (content.outcome) {
    case FileReadOutcome::kNotRegular: return path + " is " + content.problem + ", not a regular file: it is not read";
    case FileReadOutcome::kFailed: return path + " cannot be read: " + content.problem;
    case FileReadOutcome::kMissing: return path + " does not exist";
    case FileReadOutcome::kRead: break;
  }
  return path + " was read";
}
