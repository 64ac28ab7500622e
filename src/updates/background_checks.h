// The update checks as the start-up and the menu run them: the transfers on
// the update worker, and what they found handed to the caller's functions on
// the script thread, between frames, in the order tag list, database, end.
#pragma once

#include <functional>
#include <string>

struct UpdateCheckCallbacks {
  // The release-tag check, when set: newer and the message as
  // UpdatesController::CheckPluginUpdate gives them.
  std::function<void(bool newer, const std::string& message)> plugin;
  // The database download, when set: updated (Natives.json replaced and its
  // tag stored, the caller reloads it) and the message as
  // UpdatesController::UpdateNativeDB gives them.
  std::function<void(bool updated, const std::string& message)> nativeDB;
  // Optional, once both are done.
  std::function<void()> finished;
};

// Script thread only. Loads libcurl and prepares the download here, then
// hands the transfers to the worker. False, with nothing done, while a check
// is running already.
bool StartUpdateChecks(UpdateCheckCallbacks callbacks);

// The menu's words for a check row pressed while a check runs.
extern const char kUpdateCheckRunning[];
