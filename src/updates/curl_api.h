// The few libcurl types, option numbers and codes the plugin uses, declared
// here so that nothing links against libcurl: its functions are looked up at
// run time and called through CurlFunctions with these numbers as they stand.
#pragma once

#include <cstddef>

namespace curl {

using Handle = void;  // CURL: opaque to us
using Code = int;     // CURLcode
using Option = int;   // CURLoption
using Info = int;     // CURLINFO

// struct curl_slist, laid out as libcurl defines it.
struct StringList {
  char* data;
  StringList* next;
};

// Write and header callbacks: data, element size, element count, user pointer.
using DataCallback = std::size_t (*)(char* data, std::size_t size, std::size_t count, void* user);
// Progress callback: user pointer, bytes to download and downloaded, to upload
// and uploaded (curl_off_t, a 64-bit integer); non-zero aborts the transfer.
using ProgressCallback = int (*)(void* user, long long downloadTotal, long long downloaded, long long uploadTotal,
                                 long long uploaded);

using EasyInit = Handle* (*)();
using EasySetopt = Code (*)(Handle* handle, Option option, ...);
using EasyPerform = Code (*)(Handle* handle);
using EasyStrerror = const char* (*)(Code code);
using EasyGetinfo = Code (*)(Handle* handle, Info info, ...);
using EasyCleanup = void (*)(Handle* handle);
using SlistAppend = StringList* (*)(StringList* list, const char* text);
using SlistFreeAll = void (*)(StringList* list);

constexpr Code kOk = 0;
constexpr Code kWriteError = 23;  // CURLE_WRITE_ERROR
constexpr Code kAbortedByCallback = 42;  // CURLE_ABORTED_BY_CALLBACK

// Option numbers: the type's base (0 long, 10000 pointer, 20000 function) plus its index.
constexpr Option kOptWriteData = 10001;       // CURLOPT_WRITEDATA
constexpr Option kOptUrl = 10002;             // CURLOPT_URL
constexpr Option kOptLowSpeedLimit = 19;      // CURLOPT_LOW_SPEED_LIMIT, bytes per second
constexpr Option kOptLowSpeedTime = 20;       // CURLOPT_LOW_SPEED_TIME, seconds
constexpr Option kOptHttpHeader = 10023;      // CURLOPT_HTTPHEADER
constexpr Option kOptHeaderData = 10029;      // CURLOPT_HEADERDATA
constexpr Option kOptHeader = 42;             // CURLOPT_HEADER
constexpr Option kOptNoProgress = 43;         // CURLOPT_NOPROGRESS: 0 calls the progress callback
constexpr Option kOptFollowLocation = 52;     // CURLOPT_FOLLOWLOCATION
constexpr Option kOptTransferText = 53;       // CURLOPT_TRANSFERTEXT
constexpr Option kOptSslVerifyPeer = 64;      // CURLOPT_SSL_VERIFYPEER
constexpr Option kOptConnectTimeout = 78;     // CURLOPT_CONNECTTIMEOUT, seconds
constexpr Option kOptTimeout = 13;            // CURLOPT_TIMEOUT, seconds for the whole request
constexpr Option kOptWriteFunction = 20011;   // CURLOPT_WRITEFUNCTION
constexpr Option kOptHeaderFunction = 20079;  // CURLOPT_HEADERFUNCTION
constexpr Option kOptXferInfoData = 10057;       // CURLOPT_XFERINFODATA
constexpr Option kOptXferInfoFunction = 20219;   // CURLOPT_XFERINFOFUNCTION
constexpr Option kOptQuickExit = 322;            // CURLOPT_QUICK_EXIT: never wait for a resolver thread
constexpr Option kOptSslOptions = 216;           // CURLOPT_SSL_OPTIONS, a bit mask
constexpr long kSslRevokeBestEffort = 1L << 3;   // CURLSSLOPT_REVOKE_BEST_EFFORT

constexpr Info kInfoResponseCode = 0x200002;  // CURLINFO_RESPONSE_CODE, into a long

}  // namespace curl
