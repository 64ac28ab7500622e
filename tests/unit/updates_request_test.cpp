// The entity-tag header callback: which header lines it takes and what it
// keeps of them.
#include <gtest/gtest.h>

#include <string>

#include "updates/request.h"

namespace {

TEST(CaptureETag, TakesOnlyETagLinesWithOneSpace) {
  struct Case {
    const char* line;
    const char* kept;  // the string afterwards; it starts as "before"
  };
  const Case cases[] = {
      {"ETag: \"abc\"\r\n", "\"abc\""},
      {"ETAG: W/\"x\"\r\n", "W/\"x\""},
      {"etag: \"lf only\"\n", "\"lf only\""},
      {"etag: \"no ending\"", "\"no ending\""},
      {"etag: x\r\n", "before"},  // 9 bytes: too short to carry a tag
      {"etag: xy\r\n", "before"},  // 10 bytes
      {"etag: xyz\r\n", "xyz"},     // 11 bytes
      {"etag: xyzab", "xyzab"},     // 11 bytes, no ending
      {"ETag:\"abc\"\r\n", "before"},
      {"ETag:  \"abc\"\r\n", " \"abc\""},
      {"X-ETag: \"abc\"\r\n", "before"},
      {"HTTP/1.1 200 OK\r\n", "before"},
      {"\r\n", "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    std::string kept = "before";
    EXPECT_EQ(CaptureETag(line.data(), 1, line.size(), &kept), line.size());
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(CaptureETag, LaterLineReplacesEarlierOne) {
  std::string kept;
  std::string first = "ETag: \"redirect\"\r\n";
  std::string second = "etag: \"final\"\r\n";
  CaptureETag(first.data(), 1, first.size(), &kept);
  CaptureETag(second.data(), 1, second.size(), &kept);
  EXPECT_EQ(kept, "\"final\"");
}

}  // namespace
