// The two update checks: the newest release tag against the built-in
// version, and the conditional download of the native database, which
// replaces Natives.json only with a complete reply that loads as a database.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/file_replace.h"
#include "core/logging.h"
#include "core/settings_store.h"
#include "natives/native_db.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "updates/curl_library.h"
#include "updates/endpoints.h"
#include "updates/plugin_version.h"
#include "updates/request.h"
#include "updates/update_errors.h"
#include "updates/update_steps.h"
#include "updates/updates_controller.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

using json = nlohmann::json;

namespace {

constexpr char kOpenFailed[] = "Failed to open .\\Tarvik\\Natives.json file!";
constexpr char kReadOnlyWords[] = "It is read-only: clear its read-only attribute to let it be updated.";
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
  return std::filesystem::is_symlink(std::filesystem::symlink_status(platform::FileSystemPath(path), error));
}

// The download goes to a temporary file beside the database. The database
// itself is created empty when missing, and must be writable; a link there
// is replaced by the download, so nothing is opened through it.
TemporaryFile OpenDownload(const std::string& target) {
  if (!MayReplace(target)) return {};
  if (!IsLink(target)) {
    std::FILE* existing = platform::OpenFile(target, "a");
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

// Moves a complete, well-formed 200 reply over the database and remembers its
// tag; every other outcome sets the message and changes nothing.
bool StoreDownload(const NativeDBCheck& check, std::string& message) {
  if (!check.fetchMessage.empty()) {
    message = check.fetchMessage;
    return false;
  }
  if (!ReplaceFileWith(check.temporary, check.target)) {
    message = kOpenFailed;
    return false;
  }
  Settings.SetString(kETagSetting, WeakTag(check.etag));
  return true;
}

// What went wrong with a finished transfer, or "" for a 200 reply that loads
// as a database.
std::string JudgeDownload(curl::Code code, long status, bool written, const std::string& temporary) {
  if (code != curl::kOk) return TransferErrorMessage(code);
  if (status == kStatusNotModified) return kAlreadyLatest;
  if (status != kStatusOk) return UpdateErrors[kRequestFailed] + std::to_string(status);
  if (!written) return TransferErrorMessage(curl::kWriteError);
  if (!LoadsAsDatabase(temporary)) return MalformedReplyMessage();
  return "";
}

}  // namespace

bool UpdatesController::MakeCurlReady(std::string& message) {
  if (CurlFunctions.module != nullptr || LoadCurl()) return true;
  message = UpdateErrors[kCurlNotFound];
  return false;
}

void FetchPluginCheck(PluginCheck& check, const std::atomic<bool>* cancel) {
  std::string body;
  Request request;
  request.url = TagsEndpoint();
  request.headers = BuildRequestHeaders();
  request.write = WriteToString;
  request.writeData = &body;
  request.totalSeconds = GetRequestTimeLimits().tagsTotalSeconds;
  request.cancel = cancel;
  curl::Code code = PerformRequest(request);
  check.newer = false;
  if (code != curl::kOk) {
    check.message = TransferErrorMessage(code);
    return;
  }

  json reply = json::parse(body, nullptr, false, false);
  if (reply.is_discarded()) {
    check.message = MalformedReplyMessage();
    return;
  }
  int found = -1;
  if (reply.is_array()) {
    found = ReadTagList(reply.get_ref<const json::array_t&>(), check.message);
  } else if (reply.is_object() && ReadServiceError(reply, check.message)) {
    return;
  }
  check.newer = found != 0 && !check.message.empty();
}

bool UpdatesController::CheckPluginUpdate(std::string& message) {
  if (!MakeCurlReady(message)) return false;
  PluginCheck check;
  check.message = std::move(message);
  FetchPluginCheck(check, nullptr);
  message = std::move(check.message);
  return check.newer;
}

NativeDBCheck PrepareNativeDBCheck(std::string& message) {
  NativeDBCheck check;
  check.target = paths::kNativesFile;
  if (IsReadOnlyFile(check.target)) {
    LOG(WARNING) << check.target << " is read-only: the native database is not updated, and the file is kept";
    message = std::string(kOpenFailed) + " " + kReadOnlyWords;
    return check;
  }
  TemporaryFile download = OpenDownload(check.target);
  check.file = download.file;
  check.temporary = download.path;
  if (check.file == nullptr) {
    message = kOpenFailed;
    return check;
  }
  check.sentETag = kNoETag;
  Settings.GetString(kETagSetting, check.sentETag);
  return check;
}

void FetchNativeDB(NativeDBCheck& check, const std::atomic<bool>* cancel) {
  check.etag = check.sentETag;
  long status = 0;
  Request request;
  request.url = NativeDBEndpoint();
  request.headers = BuildRequestHeaders();
  request.headers = CurlFunctions.slist_append(request.headers, ("If-None-Match: " + check.sentETag).c_str());
  request.write = FileWriter();
  request.writeData = check.file;
  request.header = CaptureETag;
  request.headerData = &check.etag;
  request.status = &status;
  request.totalSeconds = GetRequestTimeLimits().nativeDBTotalSeconds;
  request.cancel = cancel;
  curl::Code code = PerformRequest(request);
  bool written = CloseDownload(check.file);
  check.file = nullptr;
  check.fetchMessage = JudgeDownload(code, status, written, check.temporary);
}

bool FinishNativeDBCheck(NativeDBCheck& check, std::string& message) {
  bool stored = StoreDownload(check, message);
  if (!stored) DropNativeDBCheck(check);
  return stored;
}

void DropNativeDBCheck(NativeDBCheck& check) {
  if (check.file != nullptr) std::fclose(check.file);
  check.file = nullptr;
  if (!check.temporary.empty()) platform::RemoveFile(check.temporary);
}

bool UpdatesController::UpdateNativeDB(std::string& message) {
  if (!MakeCurlReady(message)) return false;
  NativeDBCheck check = PrepareNativeDBCheck(message);
  if (check.file == nullptr) return false;
  FetchNativeDB(check, nullptr);
  return FinishNativeDBCheck(check, message);
}
