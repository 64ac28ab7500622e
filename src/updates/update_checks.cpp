// The two update checks: the newest release tag against the built-in
// version, and the conditional download of the native database, which
// replaces Natives.json only with a complete reply that loads as a database.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/file_replace.h"
#include "core/settings_store.h"
#include "natives/native_db.h"
#include "platform/paths.h"
#include "updates/curl_library.h"
#include "updates/endpoints.h"
#include "updates/plugin_version.h"
#include "updates/request.h"
#include "updates/update_errors.h"
#include "updates/updates_controller.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

using json = nlohmann::json;

namespace {

constexpr char kOpenFailed[] = "Failed to open .\\Tarvik\\Natives.json file!";
constexpr char kAlreadyLatest[] = "You already have the latest version of NativeDB";
constexpr char kETagSetting[] = "nativedb_etag";
constexpr char kNoETag[] = "W/\"\"";
constexpr long kStatusOk = 200;
constexpr long kStatusNotModified = 304;

std::string MalformedReplyMessage() { return UpdateErrors[kRequestFailed] + UpdateErrors[kMalformedResponse]; }

// Goes through the tag list: message takes the first element's name, and the
// result is the position of the last tag named like the built-in version, -1
// when there is none. Elements without a string "name" are skipped.
int ReadTagList(const json::array_t& tags, std::string& message) {
  int found = -1;
  for (std::size_t k = 0; k < tags.size(); ++k) {
    if (!tags[k].is_object()) continue;
    auto name = tags[k].find("name");
    if (name == tags[k].end() || !name->is_string()) continue;
    const std::string& tag = name->get_ref<const std::string&>();
    if (tag == kPluginVersion) found = static_cast<int>(k);
    if (k == 0) message = tag;
  }
  return found;
}

// The service answers a failed request with an object carrying "message";
// true when the reply was such an error.
bool ReadServiceError(const json& reply, std::string& message) {
  auto text = reply.find("message");
  if (text == reply.end() || !text->is_string()) return false;
  message = UpdateErrors[kServerError] + text->get_ref<const std::string&>();
  return true;
}

// libcurl calls its write callback as fwrite is declared, but for the
// pointer types, so the C runtime's fwrite writes the body straight into the file.
curl::DataCallback FileWriter() {
  return reinterpret_cast<curl::DataCallback>(reinterpret_cast<void (*)()>(&std::fwrite));
}

// Something other than a regular file at target (a directory, a FIFO, which
// opening would wait on) is never opened, and a read-only file never replaced.
bool MayReplace(const std::string& target) {
  struct stat info {};
  if (stat(target.c_str(), &info) == 0 && (info.st_mode & S_IFMT) != S_IFREG) return false;
  return !IsReadOnlyFile(target);
}

bool IsLink(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

// The download goes to a temporary file beside the database. The database
// itself is created empty when missing, and must be writable; a link there
// is replaced by the download, so nothing is opened through it.
TemporaryFile OpenDownload(const std::string& target) {
  if (!MayReplace(target)) return {};
  if (!IsLink(target)) {
    std::FILE* existing = std::fopen(target.c_str(), "a");
    if (existing == nullptr) return {};
    std::fclose(existing);
  }
  return CreateTemporaryFileFor(target);
}

// Flushes the download to the disk and closes it; false when any of it failed.
bool CloseDownload(std::FILE* file) {
  bool written = std::fflush(file) == 0;
#if defined(_WIN32)
  written = _commit(_fileno(file)) == 0 && written;
#else
  written = fsync(fileno(file)) == 0 && written;
#endif
  return std::fclose(file) == 0 && written;
}

// A reply that is JSON but no database (unknown types, natives nested too
// deep) must not replace a working file: it has to load as the plugin will.
bool LoadsAsDatabase(const std::string& path) {
  class NativeDB trial(path);
  return trial.Load() == 0;
}

// A weak tag keeps its marker; only a strong one is made weak.
std::string WeakTag(const std::string& tag) { return tag.rfind("W/", 0) == 0 ? tag : "W/" + tag; }

struct Download {
  curl::Code code = curl::kOk;
  long status = 0;
  bool written = false;
  std::string etag;
};

// Moves a complete, well-formed 200 reply over the database and remembers its
// tag; every other outcome sets the message and changes nothing.
bool StoreDownload(const Download& download, const std::string& temporary, const std::string& target,
                   std::string& message) {
  if (download.code != curl::kOk) {
    message = TransferErrorMessage(download.code);
    return false;
  }
  if (download.status == kStatusNotModified) {
    message = kAlreadyLatest;
    return false;
  }
  if (download.status != kStatusOk) {
    message = UpdateErrors[kRequestFailed] + std::to_string(download.status);
    return false;
  }
  if (!download.written) {
    message = TransferErrorMessage(curl::kWriteError);
    return false;
  }
  if (!LoadsAsDatabase(temporary)) {
    message = MalformedReplyMessage();
    return false;
  }
  if (!ReplaceFileWith(temporary, target)) {
    message = kOpenFailed;
    return false;
  }
  Settings.SetString(kETagSetting, WeakTag(download.etag));
  return true;
}

}  // namespace

bool UpdatesController::MakeCurlReady(std::string& message) {
  if (CurlFunctions.module != nullptr || LoadCurl()) return true;
  message = UpdateErrors[kCurlNotFound];
  return false;
}

bool UpdatesController::CheckPluginUpdate(std::string& message) {
  if (!MakeCurlReady(message)) return false;
  std::string body;
  Request request;
  request.url = TagsEndpoint();
  request.headers = BuildRequestHeaders();
  request.write = WriteToString;
  request.writeData = &body;
  request.totalSeconds = GetRequestTimeLimits().tagsTotalSeconds;
  curl::Code code = PerformRequest(request);
  if (code != curl::kOk) {
    message = TransferErrorMessage(code);
    return false;
  }

  json reply = json::parse(body, nullptr, false, false);
  if (reply.is_discarded()) {
    message = MalformedReplyMessage();
    return false;
  }
  int found = -1;
  if (reply.is_array()) {
    found = ReadTagList(reply.get_ref<const json::array_t&>(), message);
  } else if (reply.is_object() && ReadServiceError(reply, message)) {
    return false;
  }
  return found != 0 && !message.empty();
}

bool UpdatesController::UpdateNativeDB(std::string& message) {
  if (!MakeCurlReady(message)) return false;
  const std::string target = paths::kNativesFile;
  TemporaryFile temporaryFile = OpenDownload(target);
  std::FILE* file = temporaryFile.file;
  const std::string& temporary = temporaryFile.path;
  if (file == nullptr) {
    message = kOpenFailed;
    return false;
  }

  Download download;
  download.etag = kNoETag;
  Request request;
  request.url = NativeDBEndpoint();
  request.headers = BuildRequestHeaders();
  Settings.GetString(kETagSetting, download.etag);
  request.headers = CurlFunctions.slist_append(request.headers, ("If-None-Match: " + download.etag).c_str());
  request.write = FileWriter();
  request.writeData = file;
  request.header = CaptureETag;
  request.headerData = &download.etag;
  request.status = &download.status;
  request.totalSeconds = GetRequestTimeLimits().nativeDBTotalSeconds;
  download.code = PerformRequest(request);
  download.written = CloseDownload(file);

  bool stored = StoreDownload(download, temporary, target, message);
  if (!stored) std::remove(temporary.c_str());
  return stored;
}
