// The request set-up that both update checks share: the common headers, the
// write and header callbacks, the options, the time limits and the clean-up.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "updates/curl_api.h"

// A stalled server must not freeze the game: connecting is bounded, a
// transfer slower than the limit for that long is aborted, and each request
// as a whole (a trickling server included) ends after its total limit.
struct RequestTimeLimits {
  long connectSeconds = 10;
  long lowSpeedBytesPerSecond = 1;
  long lowSpeedSeconds = 15;
  long tagsTotalSeconds = 15;
  long nativeDBTotalSeconds = 120;
};
const RequestTimeLimits& GetRequestTimeLimits();
// For tests, which cannot wait the product's limits out.
void SetRequestTimeLimits(const RequestTimeLimits& limits);

// A new list with "User-Agent: TK/1.0" and "Accept: application/json"; the
// caller frees it after the transfer (PerformRequest does).
curl::StringList* BuildRequestHeaders();

// Appends the data to the std::string the user pointer names.
std::size_t WriteToString(char* data, std::size_t size, std::size_t count, void* user);

// Keeps the value of an "ETag: " header line (name in any case, exactly one
// space) in the std::string the user pointer names, without the line ending.
// A later matching line replaces an earlier one.
std::size_t CaptureETag(char* data, std::size_t size, std::size_t count, void* user);

struct Request {
  std::string url;
  curl::StringList* headers = nullptr;  // freed by PerformRequest
  curl::DataCallback write = nullptr;
  void* writeData = nullptr;
  curl::DataCallback header = nullptr;  // optional
  void* headerData = nullptr;
  long* status = nullptr;               // optional: receives the HTTP status (libcurl writes a long)
  long totalSeconds = 0;                // the whole request's limit; 0 for none
  // Optional: once set, the transfer ends with kAbortedByCallback at libcurl's
  // next progress report (at least once a second, a stalled one included).
  const std::atomic<bool>* cancel = nullptr;
};

// Runs one GET; returns libcurl's result code, 0 for success. Needs a loaded
// libcurl.
curl::Code PerformRequest(Request& request);

// "HTTP request failed: " and libcurl's text for the code.
std::string TransferErrorMessage(curl::Code code);
