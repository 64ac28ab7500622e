// LogCapture: a dispatch callback of the logging library that keeps records.
#include "log_capture.h"

namespace {

// Copies each record the logging library dispatches into one vector at file scope and hands out
// copies of it. The callback, the accessors and Clear share that vector, so all of them take the
// same mutex. Every LogCapture object sees the same records, and constructing one empties what was
// gathered before.
std::mutex captureLock;
std::vector<CapturedRecord> captured;

class CaptureCallback : public el::LogDispatchCallback {
 protected:
  void handle(const el::LogDispatchData* data) override {
    const el::LogMessage* message = data->logMessage();
    std::lock_guard<std::mutex> guard(captureLock);
    captured.push_back({message->level(), message->file(), message->message()});
  }
};

constexpr const char* kCallbackId = "tarvik-test-capture";

}  // namespace

LogCapture::LogCapture() {
  Clear();
  el::Helpers::installLogDispatchCallback<CaptureCallback>(kCallbackId);
  // Keep test output quiet: records go only to the capture.
  el::Configurations quiet;
  quiet.setToDefault();
  quiet.set(el::Level::Global, el::ConfigurationType::ToStandardOutput, "false");
  el::Loggers::reconfigureLogger("default", quiet);
}

LogCapture::~LogCapture() { el::Helpers::uninstallLogDispatchCallback<CaptureCallback>(kCallbackId); }

std::vector<CapturedRecord> LogCapture::Records() const {
  std::lock_guard<std::mutex> guard(captureLock);
  return captured;
}

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> messages;
  // Records() takes and releases the lock itself and returns a copy, so the loop runs unlocked.
  // Taking captureLock here as well would deadlock, because std::mutex is not recursive.
  for (const CapturedRecord& record : Records()) messages.push_back(record.message);
  return messages;
}

std::vector<std::string> LogCapture::Messages(el::Level level) const {
  std::vector<std::string> messages;
  for (const CapturedRecord& record : Records()) {
    if (record.level == level) messages.push_back(record.message);
  }
  return messages;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> guard(captureLock);
  captured.clear();
}
