#include "core/log_start_records.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "core/logging.h"

namespace {

constexpr char kWriterId[] = "TarvikStartRecordWriter";
constexpr char kLibraryWriterId[] = "DefaultLogDispatchCallback";
constexpr char kStartLogger[] = "tarvik-start";

std::mutex recordsLock;
std::vector<std::string> startRecords;
std::atomic<bool> fileStartedAgain{false};

std::vector<std::string> KeptRecords() {
  std::lock_guard<std::mutex> hold(recordsLock);
  return startRecords;
}

// The kept records go through a logger of their own, configured as
// "default" (and so sharing its file), whose stream is empty while the
// record that started the file waits in the stream of "default".
void WriteKeptRecords() {
  for (const std::string& text : KeptRecords()) CLOG(INFO, kStartLogger) << text;
}

// The library's writer, which first writes the kept records when the file
// was just started again. The library rolls a file before it hands the
// record to its writers, under a lock that the records logged here take
// again (it is recursive), so they come first in the new file.
class StartRecordWriter : public el::base::DefaultLogDispatchCallback {
 protected:
  void handle(const el::LogDispatchData* data) override {
    if (fileStartedAgain.exchange(false)) WriteKeptRecords();
    el::base::DefaultLogDispatchCallback::handle(data);
  }
};

}  // namespace

void LogStartRecord(const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(recordsLock);
    startRecords.push_back(text);
  }
  LOG(INFO) << text;
}

void NoteLogFileStartedAgain() { fileStartedAgain = true; }

void ConfigureStartRecordLogger(const el::Configurations& config) {
  el::Configurations copy(config);
  for (el::Configuration* entry : copy) {
    if (entry->configurationType() != el::ConfigurationType::Format) continue;
    // Its records read as the ones they repeat.
    std::string format = entry->value();
    for (std::size_t at; (at = format.find("%logger")) != std::string::npos;) format.replace(at, 7, "default");
    entry->setValue(format);
  }
  // The console showed them at the start already.
  copy.set(el::Level::Global, el::ConfigurationType::ToStandardOutput, "false");
  el::Loggers::getLogger(kStartLogger, true);
  el::Loggers::reconfigureLogger(kStartLogger, copy);
}

void InstallStartRecordWriter() {
  if (el::Helpers::logDispatchCallback<StartRecordWriter>(kWriterId) != nullptr) return;
  el::Helpers::uninstallLogDispatchCallback<el::base::DefaultLogDispatchCallback>(kLibraryWriterId);
  el::Helpers::installLogDispatchCallback<StartRecordWriter>(kWriterId);
}
