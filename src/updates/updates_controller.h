// The updates object: finds libcurl at run time and runs the two update
// checks, the release-tag check and the native database download.
#pragma once

#include <string>

class UpdatesController {
 public:
  // Loads nothing: libcurl is loaded by the first check that runs (not from
  // a process-wide constructor, where the Windows loader lock is held), and
  // a failed load is retried by the next check.
  UpdatesController() = default;
  virtual ~UpdatesController() = default;
  UpdatesController(const UpdatesController&) = delete;
  UpdatesController& operator=(const UpdatesController&) = delete;

  // True when a libcurl with every function the plugin needs is loaded.
  virtual bool LoadCurl();
  // True when the newest release tag is not the built-in version; message
  // then holds that tag, otherwise the reason.
  virtual bool CheckPluginUpdate(std::string& message);
  // True when a fresh Natives.json was downloaded and stored; otherwise
  // message holds the reason and the old file is untouched.
  virtual bool UpdateNativeDB(std::string& message);

  // Loads libcurl again when it is not loaded yet, so that a library put in
  // place while the game runs is picked up; on failure sets the message.
  bool MakeCurlReady(std::string& message);
};

// The process-wide updates object.
extern UpdatesController Updates;
