// Writing the editor definitions. Each file is replaced whole (written
// beside, then moved); the stamp and the record go first and come back last,
// so a folder left half-written by a crash never looks current.
//
// Building every file only to hash it costs as much as parsing the database
// again, so a start first asks the stamp: the same database bytes, read by
// the same writer, into the folder the record describes, give the same
// files. Only when the stamp does not answer are the files built and
// compared with the record.
#include "definitions/definitions_folder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file_read.h"
#include "core/file_replace.h"
#include "core/logging.h"
#include "definitions/annotations.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Record {
  std::string fingerprint;
  std::vector<std::string> files;
};

// FNV-1a over every file's name and text: any change in what would be
// written, the database's or the writer's, changes it.
std::string Fingerprint(const std::vector<DefinitionFile>& files) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto add = [&hash](const std::string& text) {
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    hash = (hash ^ 0xFFu) * 0x100000001b3ull;
  };
  for (const DefinitionFile& file : files) {
    add(file.name);
    add(file.text);
  }
  char text[32];
  std::snprintf(text, sizeof text, "fnv1a64:%016" PRIx64, hash);
  return text;
}

// Only names this writer makes: the record is a file on disk, and a name in
// it must never lead a removal outside the folder.
bool IsOurFileName(const std::string& name) {
  constexpr std::size_t kExtension = 4;  // ".lua"
  if (name.size() <= kExtension || name.compare(name.size() - kExtension, kExtension, ".lua") != 0) return false;
  for (std::size_t i = 0; i < name.size() - kExtension; ++i) {
    char c = name[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

Record ReadRecord(const std::string& folder) {
  Record record;
  FileContent content = ReadWholeFile(folder + kDefinitionsRecordFile);
  if (content.outcome != FileReadOutcome::kRead) return record;
  json document = json::parse(content.text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return record;
  auto fingerprint = document.find("fingerprint");
  if (fingerprint != document.end() && fingerprint->is_string()) record.fingerprint = fingerprint->get<std::string>();
  auto files = document.find("files");
  if (files == document.end() || !files->is_array()) return record;
  for (const json& name : *files) {
    if (name.is_string() && IsOurFileName(name.get<std::string>())) record.files.push_back(name.get<std::string>());
  }
  return record;
}

std::string RecordText(const std::string& fingerprint, const class NativeDB& db, const std::vector<DefinitionFile>& files) {
  std::size_t natives = 0;
  for (const auto& space : db.namespaces) natives += space.second.size();
  json document = json::object();
  document["fingerprint"] = fingerprint;
  document["natives"] = natives;
  json names = json::array();
  for (const DefinitionFile& file : files) names.push_back(file.name);
  document["files"] = names;
  return document.dump(4, ' ', false, json::error_handler_t::replace) + "\n";
}

// What the stamp holds; empty for a database that was not read from a file.
std::string DatabaseStamp(const class NativeDB& db) {
  if (db.sourceHash == 0) return {};
  char text[32];
  std::snprintf(text, sizeof text, "content64:%016" PRIx64, db.sourceHash);
  return text;
}

struct Stamp {
  std::string database;
  std::string fingerprint;
  int writer = 0;
};

Stamp ReadStamp(const std::string& folder) {
  Stamp stamp;
  FileContent content = ReadWholeFile(folder + kDefinitionsStampFile);
  if (content.outcome != FileReadOutcome::kRead) return stamp;
  json document = json::parse(content.text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return stamp;
  auto text = [&document](const char* key) {
    auto found = document.find(key);
    return found != document.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  stamp.database = text("database");
  stamp.fingerprint = text("fingerprint");
  auto writer = document.find("writer");
  if (writer != document.end() && writer->is_number_integer()) stamp.writer = writer->get<int>();
  return stamp;
}

// The stamp only saves the next start its building: when it cannot be
// written, that start builds and compares, and nothing else is lost.
void WriteStamp(const std::string& folder, const std::string& database, const std::string& fingerprint) {
  if (database.empty()) return;
  json document = json::object();
  document["database"] = database;
  document["writer"] = kDefinitionsWriterVersion;
  document["fingerprint"] = fingerprint;
  WriteFileWhole(folder + kDefinitionsStampFile, document.dump(4) + "\n");
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(platform::FileSystemPath(path), error);
}

bool AllFilesPresent(const Record& record, const std::string& folder) {
  for (const std::string& name : record.files) {
    if (!Exists(folder + name)) return false;
  }
  return !record.files.empty();
}

bool IsCurrent(const Record& record, const std::string& fingerprint, const std::string& folder) {
  return record.fingerprint == fingerprint && AllFilesPresent(record, folder);
}

// The stamp vouches for the record it was written with, for this database
// and this writer.
bool StampSaysCurrent(const Stamp& stamp, const std::string& database, const Record& record, const std::string& folder) {
  if (database.empty() || stamp.database != database || stamp.writer != kDefinitionsWriterVersion) return false;
  return !record.fingerprint.empty() && stamp.fingerprint == record.fingerprint && AllFilesPresent(record, folder);
}

bool Listed(const std::vector<DefinitionFile>& files, const std::string& name) {
  for (const DefinitionFile& file : files) {
    if (file.name == name) return true;
  }
  return false;
}

// Names in records: a database may hold names thousands of characters long.
std::string Readable(const std::string& name) {
  constexpr std::size_t kShown = 48;
  if (name.size() <= kShown + 16) return name;
  return name.substr(0, kShown) + "... (" + std::to_string(name.size()) + " characters)";
}

// The longest file name that the file systems the game runs on take (NTFS's
// 255 characters, NAME_MAX on Linux), and on Windows the longest path the
// ANSI functions take (MAX_PATH less the terminator). Every file is written
// under its temporary name first, so the longer of the two must fit.
constexpr std::size_t kLongestFileName = 255;

bool FileSystemTakes(const std::string& folder, const std::string& name) {
  std::string temporary = name.size() >= kTemporaryNameLength ? name : std::string(kTemporaryNameLength, 'x');
  if (temporary.size() > kLongestFileName) return false;
#if defined(_WIN32)
  constexpr std::size_t kLongestWindowsPath = 259;
  std::error_code error;
  fs::path full = fs::absolute(platform::FileSystemPath(folder + temporary), error);
  if (!error && full.wstring().size() > kLongestWindowsPath) return false;
#else
  (void)folder;
#endif
  return true;
}

// Leaves out every namespace that has a file the file system would refuse,
// with a DEBUG record: the rest of the folder is still written.
void LeaveOutUnwritableNamespaces(const std::string& folder, std::vector<DefinitionFile>& files) {
  std::vector<std::string> left;
  for (const DefinitionFile& file : files) {
    if (FileSystemTakes(folder, file.name)) continue;
    if (std::find(left.begin(), left.end(), file.space) == left.end()) left.push_back(file.space);
  }
  for (const std::string& space : left) {
    LOG(DEBUG) << "Editor definitions leave out the namespace " << Readable(space)
               << ": its file name is longer than the file system takes";
  }
  auto leftOut = [&left](const DefinitionFile& file) {
    return std::find(left.begin(), left.end(), file.space) != left.end();
  };
  files.erase(std::remove_if(files.begin(), files.end(), leftOut), files.end());
}

DefinitionsResult Failure(std::string problem) {
  DefinitionsResult result;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

DefinitionsResult WriteDefinitions(const class NativeDB& db, const std::string& folder, bool evenIfCurrent) {
  Record old = ReadRecord(folder);
  std::string database = DatabaseStamp(db);
  if (!evenIfCurrent && StampSaysCurrent(ReadStamp(folder), database, old, folder)) {
    return DefinitionsResult{DefinitionsOutcome::kUnchanged, 0, {}};
  }
  std::map<std::string, std::vector<OldNameAlias>> aliases = OldNameAliases(db);
  std::vector<DefinitionFile> files = BuildDefinitionFiles(db, kDefinitionFileLimit, &aliases);
  LeaveOutUnwritableNamespaces(folder, files);
  std::string fingerprint = Fingerprint(files);
  if (!evenIfCurrent && IsCurrent(old, fingerprint, folder)) {
    // Current, but the stamp did not know it (other bytes, the same natives,
    // or a folder from before stamps): the next start need not build again.
    WriteStamp(folder, database, fingerprint);
    return DefinitionsResult{DefinitionsOutcome::kUnchanged, 0, {}};
  }
  std::error_code error;
  // Something else of that name counts as present to CreateDirectory.
  platform::CreateFolder(folder);
  if (!fs::is_directory(platform::FileSystemPath(folder), error)) return Failure("cannot create the folder " + folder);
  for (const char* name : {kDefinitionsStampFile, kDefinitionsRecordFile}) {
    fs::remove(platform::FileSystemPath(folder + name), error);
    if (error) return Failure("cannot remove " + folder + name);
  }
  std::string recordPath = folder + kDefinitionsRecordFile;

  for (const DefinitionFile& file : files) {
    if (!WriteFileWhole(folder + file.name, file.text)) return Failure("cannot write " + folder + Readable(file.name));
  }
  // Files of an earlier database that this one no longer has.
  for (const std::string& name : old.files) {
    if (!Listed(files, name)) platform::RemoveFile(folder + name);
  }
  if (!WriteFileWhole(recordPath, RecordText(fingerprint, db, files))) return Failure("cannot write " + recordPath);
  WriteStamp(folder, database, fingerprint);
  return DefinitionsResult{DefinitionsOutcome::kWritten, files.size(), {}};
}

void UpdateEditorDefinitions(const class NativeDB& db) {
  DefinitionsResult result = WriteDefinitions(db, paths::kDefinitionsDir, false);
  switch (result.outcome) {
    case DefinitionsOutcome::kWritten:
      LOG(INFO) << "Editor definitions written to " << paths::kDefinitionsDir << " (" << result.files
                << (result.files == 1 ? " file)" : " files)");
      break;
    case DefinitionsOutcome::kUnchanged:
      LOG(DEBUG) << "Editor definitions in " << paths::kDefinitionsDir << " are up to date";
      break;
    case DefinitionsOutcome::kFailed:
      LOG(ERROR) << "Failed to write the editor definitions: " << result.problem;
      break;
  }
}

bool WriteDefinitionsFromGameFolder(std::string folder, std::string& report) {
  if (folder.empty()) {
    report = "no folder to write the definitions to";
    return false;
  }
  if (folder.back() != '/') folder += '/';
  class NativeDB db(paths::kNativesFile);
  std::int32_t loaded = db.Load();
  if (loaded != 0) {
    report = std::string("cannot load ") + paths::kNativesFile + ": result " + std::to_string(loaded);
    return false;
  }
  DefinitionsResult result = WriteDefinitions(db, folder, true);
  if (result.outcome == DefinitionsOutcome::kFailed) {
    report = result.problem;
    return false;
  }
  report = "wrote " + std::to_string(result.files) + " definition files to " + folder;
  return true;
}
