// The checks split at the network: libcurl is loaded and the download
// prepared on the script thread, the transfers run on the worker, and the
// finish (Natives.json replaced, the tag stored) and the caller's functions
// run on the script thread again.
#include "updates/background_checks.h"

#include <memory>
#include <utility>

#include "updates/update_steps.h"
#include "updates/update_worker.h"
#include "updates/updates_controller.h"

const char kUpdateCheckRunning[] = "An update check is already running";

namespace {

// Everything one run of the checks carries from the script thread to the
// worker and back; shared by the job and its deliveries.
struct CheckRun {
  UpdateCheckCallbacks callbacks;
  bool curlReady = false;
  std::string curlMessage;
  PluginCheck plugin;
  NativeDBCheck nativeDB;
  std::string nativeDBMessage;
  bool nativeDBReady = false;
};

void FetchPlugin(const std::shared_ptr<CheckRun>& run, const std::atomic<bool>& cancel, const UpdatePost& post) {
  if (run->curlReady) {
    FetchPluginCheck(run->plugin, &cancel);
  } else {
    run->plugin.message = run->curlMessage;
  }
  post(UpdateDelivery{[run] { run->callbacks.plugin(run->plugin.newer, run->plugin.message); }, nullptr});
}

void FinishNativeDB(CheckRun& run) {
  std::string message = run.curlReady ? run.nativeDBMessage : run.curlMessage;
  bool updated = run.nativeDBReady && FinishNativeDBCheck(run.nativeDB, message);
  run.callbacks.nativeDB(updated, message);
}

void FetchDatabase(const std::shared_ptr<CheckRun>& run, const std::atomic<bool>& cancel, const UpdatePost& post) {
  if (run->nativeDBReady) FetchNativeDB(run->nativeDB, &cancel);
  post(UpdateDelivery{[run] { FinishNativeDB(*run); }, [run] {
                        if (run->nativeDBReady) DropNativeDBCheck(run->nativeDB);
                      }});
}

}  // namespace

bool StartUpdateChecks(UpdateCheckCallbacks callbacks) {
  if (UpdateJobRunning()) return false;
  auto run = std::make_shared<CheckRun>();
  run->callbacks = std::move(callbacks);
  run->curlReady = Updates.MakeCurlReady(run->curlMessage);
  if (run->callbacks.nativeDB && run->curlReady) {
    run->nativeDB = PrepareNativeDBCheck(run->nativeDBMessage);
    run->nativeDBReady = run->nativeDB.file != nullptr;
  }
  bool started = StartUpdateJob([run](const std::atomic<bool>& cancel, const UpdatePost& post) {
    if (run->callbacks.plugin) FetchPlugin(run, cancel, post);
    if (run->callbacks.nativeDB) FetchDatabase(run, cancel, post);
    if (run->callbacks.finished) post(UpdateDelivery{[run] { run->callbacks.finished(); }, nullptr});
  });
  if (!started && run->nativeDBReady) DropNativeDBCheck(run->nativeDB);
  return started;
}
