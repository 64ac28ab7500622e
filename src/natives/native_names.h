// The names natives had in earlier databases, kept in NativeNames.json, so
// that a script written against an older database keeps working after the
// plugin replaces it: every name seen for a hash, with its namespace and the
// date it was last seen, the newest entries first when the file is bounded.
//
// The file is read only when a script names something today's database
// lacks, or when the database changed and its names are recorded; a start
// with an unchanged database reads only the small stamp beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "natives/native_db.h"

// One name of a native.
struct KnownName {
  std::string space;
  std::string name;
  std::uint64_t hash = 0;
};
using KnownNames = std::vector<KnownName>;

// One entry of the file: a name and the recording that last saw it.
struct RecordedName {
  KnownName known;
  std::int64_t generation = 0;
  std::string seen;  // the date of that recording, "2027-01-05"
};

// The file holds at most this many names; the oldest go first.
constexpr std::size_t kMaxRecordedNames = 20000;
// A file larger than this is not read (it would be a damaged one).
constexpr std::size_t kMaxNamesFileBytes = 16 * 1024 * 1024;

// The names of the records the database holds as it stands (see IsCurrent).
KnownNames CurrentNames(const class NativeDB& db);

// What a replacement changed, by hash: natives added, removed, and those
// whose name or namespace changed.
struct NamesChange {
  std::size_t added = 0;
  std::size_t removed = 0;
  std::vector<std::pair<KnownName, KnownName>> renamed;  // old, new
};
NamesChange CompareNames(const KnownNames& before, const KnownNames& after);
// The INFO line that sums the change up, with up to 10 renames.
std::string DescribeNamesChange(const NamesChange& change);

class NativeNameBook {
 public:
  // path is NativeNames.json; the stamp is path + ".stamp".
  explicit NativeNameBook(std::string path);

  // The old name (space, name) as the file has it, or null. The file is
  // read at the first question after each recording; only the names that
  // db no longer holds are kept in memory.
  const RecordedName* FindOld(const class NativeDB& db, std::string_view space, std::string_view name);
  // Every old name of the namespace, for suggestions and definitions.
  std::vector<const RecordedName*> OldNamesIn(const class NativeDB& db, std::string_view space);
  // The date of the recording after generation, the database in which a
  // name last seen then was gone; "" when the file does not say.
  std::string DateAfter(std::int64_t generation);

  // After a successful load of a database that may be a new one: unless the
  // stamp says these very bytes were recorded, adds db's names to the file
  // (written whole, the newest kMaxRecordedNames kept), and logs one INFO
  // record of what changed against before, or, when before is empty,
  // against the names of the last recording. today is the date to store.
  void Record(const class NativeDB& db, const KnownNames& before, const std::string& today);

  // Points the book at another file, forgetting what it read.
  void SetPath(std::string file);
  const std::string& Path() const { return path_; }

 private:
  struct FileNames {
    std::int64_t generation = 0;
    std::vector<RecordedName> names;
    std::vector<std::pair<std::int64_t, std::string>> dates;  // generation, date
  };
  // Reads the file; false (with a WARNING) when it exists but cannot be used.
  bool ReadFile(FileNames& file, bool& present);
  bool WriteFile(const FileNames& file, bool keepDamaged);
  void LoadOldNames(const class NativeDB& db);

  std::string path_;
  bool oldNamesRead_ = false;
  const class NativeDB* oldNamesDb_ = nullptr;
  std::uint32_t oldNamesLoad_ = 0;
  std::map<std::pair<std::string, std::string>, RecordedName, std::less<>> oldNames_;
  std::vector<std::pair<std::int64_t, std::string>> dates_;
};

// The process-wide book over Tarvik/NativeNames.json.
extern NativeNameBook NativeNames;

// Today's date as the book stores it (UTC).
std::string TodayText();

// The replacement points call these around NativeDB.Load: the names before,
// then, when the load succeeded, the recording.
KnownNames NamesBeforeReplacement();
void RecordReplacement(const KnownNames& before);
