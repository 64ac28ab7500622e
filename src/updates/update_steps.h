// The update checks cut where the network is, so that the transfer can run on
// a thread of its own: the preparation and the finish run on the script
// thread (they read and write the settings and Natives.json), the fetch on
// any one thread at a time (it touches only its own check).
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

// The release-tag check. The message starts as the caller's text, which a
// reply without a usable first tag leaves as it was.
struct PluginCheck {
  bool newer = false;
  std::string message;
};

// Needs a loaded libcurl. A set cancel flag ends the transfer early, as a
// transfer error.
void FetchPluginCheck(PluginCheck& check, const std::atomic<bool>* cancel);

// The native database download, from the preparation to the finish.
struct NativeDBCheck {
  std::string target;
  std::string temporary;
  std::FILE* file = nullptr;  // the open download; null once fetched, or when the preparation failed
  std::string sentETag;       // the stored tag, sent as If-None-Match
  std::string etag;           // the reply's tag
  std::string fetchMessage;   // why the download is of no use; empty for a new database
};

// Opens the download beside Natives.json and reads the stored tag. When the
// file cannot be replaced, sets the message and leaves the check's file null.
NativeDBCheck PrepareNativeDBCheck(std::string& message);
// Needs a loaded libcurl and a prepared check: the transfer into the
// temporary file, and whether it loads as a database.
void FetchNativeDB(NativeDBCheck& check, const std::atomic<bool>* cancel);
// Moves a good download over Natives.json and stores its tag; otherwise sets
// the message and removes the download. True when the database was replaced.
bool FinishNativeDBCheck(NativeDBCheck& check, std::string& message);
// Gives up a check that will not be finished: closes and removes its download.
void DropNativeDBCheck(NativeDBCheck& check);
