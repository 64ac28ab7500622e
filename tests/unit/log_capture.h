// Captures the records written to the logger "default" during a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

struct CapturedRecord {
  el::Level level;
  std::string file;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> Records() const;
  std::vector<std::string> Messages() const;
  // Messages at one level.
  std::vector<std::string> Messages(el::Level level) const;
  void Clear();
};
