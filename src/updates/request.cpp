// One GET through the run-time-loaded libcurl, with the options both checks
// use; the header list and the handle live only for the request.
#include "updates/request.h"

#include <cctype>

#include "updates/curl_library.h"
#include "updates/update_errors.h"

namespace {

RequestTimeLimits timeLimits;

constexpr char kETagName[] = "etag: ";
constexpr std::size_t kETagNameLength = sizeof kETagName - 1;
// Shorter lines cannot carry a usable tag.
constexpr std::size_t kShortestETagLine = 11;

// Header names are compared without regard to case.
bool StartsWithETagName(const char* data) {
  for (std::size_t i = 0; i < kETagNameLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(data[i])) != kETagName[i]) return false;
  }
  return true;
}

// Libcurl reads every option value as a long, a pointer or a function pointer.
void SetLong(curl::Handle* handle, curl::Option option, long value) {
  CurlFunctions.easy_setopt(handle, option, value);
}

void SetPointer(curl::Handle* handle, curl::Option option, const void* value) {
  CurlFunctions.easy_setopt(handle, option, value);
}

void SetCallback(curl::Handle* handle, curl::Option option, curl::DataCallback callback) {
  CurlFunctions.easy_setopt(handle, option, callback);
}

int AbortWhenCancelled(void* cancel, long long, long long, long long, long long) {
  return static_cast<const std::atomic<bool>*>(cancel)->load(std::memory_order_acquire) ? 1 : 0;
}

// A cancelled request ends at once: libcurl aborts it from the progress
// callback and, told to exit quickly, does not wait for a name look-up's
// thread at the clean-up.
void SetCancellation(curl::Handle* handle, const std::atomic<bool>* cancel) {
  curl::ProgressCallback callback = AbortWhenCancelled;
  CurlFunctions.easy_setopt(handle, curl::kOptXferInfoFunction, callback);
  SetPointer(handle, curl::kOptXferInfoData, cancel);
  SetLong(handle, curl::kOptNoProgress, 0);
  SetLong(handle, curl::kOptQuickExit, 1);
}

void SetOptions(curl::Handle* handle, const Request& request) {
  SetLong(handle, curl::kOptHeader, 0);
  SetLong(handle, curl::kOptFollowLocation, 1);
  SetLong(handle, curl::kOptTransferText, 1);
  SetLong(handle, curl::kOptSslVerifyPeer, 1);
  // Where the TLS library checks revocation (Schannel, over the whole chain),
  // a revocation server that cannot be reached, common behind proxies, would
  // fail every check: an unknown or offline status passes, a revoked
  // certificate still fails.
  SetLong(handle, curl::kOptSslOptions, curl::kSslRevokeBestEffort);
  SetPointer(handle, curl::kOptUrl, request.url.c_str());
  SetPointer(handle, curl::kOptHttpHeader, request.headers);
  SetCallback(handle, curl::kOptWriteFunction, request.write);
  SetPointer(handle, curl::kOptWriteData, request.writeData);
  if (request.header != nullptr) {
    SetCallback(handle, curl::kOptHeaderFunction, request.header);
    SetPointer(handle, curl::kOptHeaderData, request.headerData);
  }
  SetLong(handle, curl::kOptConnectTimeout, timeLimits.connectSeconds);
  SetLong(handle, curl::kOptLowSpeedLimit, timeLimits.lowSpeedBytesPerSecond);
  SetLong(handle, curl::kOptLowSpeedTime, timeLimits.lowSpeedSeconds);
  SetLong(handle, curl::kOptTimeout, request.totalSeconds);
  if (request.cancel != nullptr) SetCancellation(handle, request.cancel);
}

}  // namespace

const RequestTimeLimits& GetRequestTimeLimits() { return timeLimits; }

void SetRequestTimeLimits(const RequestTimeLimits& limits) { timeLimits = limits; }

curl::StringList* BuildRequestHeaders() {
  curl::StringList* headers = CurlFunctions.slist_append(nullptr, "User-Agent: TK/1.0");
  return CurlFunctions.slist_append(headers, "Accept: application/json");
}

std::size_t WriteToString(char* data, std::size_t size, std::size_t count, void* user) {
  std::size_t length = size * count;
  static_cast<std::string*>(user)->append(data, length);
  return length;
}

std::size_t CaptureETag(char* data, std::size_t size, std::size_t count, void* user) {
  std::size_t length = size * count;
  if (length < kShortestETagLine || !StartsWithETagName(data)) return length;
  std::size_t end = length;
  if (data[length - 2] == '\r') {
    end -= 2;
  } else if (data[length - 1] == '\n') {
    end -= 1;
  }
  static_cast<std::string*>(user)->assign(data + kETagNameLength, end - kETagNameLength);
  return length;
}

curl::Code PerformRequest(Request& request) {
  // Once the shutdown has begun no transfer starts: it could need the
  // loader's lock, which the shutdown may hold.
  if (request.cancel != nullptr && request.cancel->load(std::memory_order_acquire)) {
    CurlFunctions.slist_free_all(request.headers);
    request.headers = nullptr;
    return curl::kAbortedByCallback;
  }
  curl::Handle* handle = CurlFunctions.easy_init();
  SetOptions(handle, request);
  curl::Code code = CurlFunctions.easy_perform(handle);
  if (request.status != nullptr) CurlFunctions.easy_getinfo(handle, curl::kInfoResponseCode, request.status);
  CurlFunctions.slist_free_all(request.headers);
  request.headers = nullptr;
  CurlFunctions.easy_cleanup(handle);
  return code;
}

std::string TransferErrorMessage(curl::Code code) {
  return UpdateErrors[kRequestFailed] + CurlFunctions.easy_strerror(code);
}
