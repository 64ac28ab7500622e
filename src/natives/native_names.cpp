// NativeNames.json: reading it with the care of any outside file, merging a
// database's names into it, and the summary of what a replacement changed.
#include "natives/native_names.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/file_read.h"
#include "core/file_replace.h"
#include "core/logging.h"
#include "natives/number_text.h"

namespace {

using json = nlohmann::json;

constexpr int kFileFormat = 1;
// The recordings whose dates are kept, for "removed in the database of".
constexpr std::size_t kMaxDates = 200;
// Bounds only the renames spelled out in the summary; the count in front of them stays the full
// one.
constexpr std::size_t kMaxRenameExamples = 10;

// The fixed width gives equal hashes equal text, which Record relies on when it compares stamps:
// 0x1F becomes 0x000000000000001F. That is 18 characters and the terminator, within the 24 of the
// buffer.
std::string HashText(std::uint64_t hash) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIX64, hash);
  return text;
}

std::string QualifiedName(const KnownName& name) { return name.space + "." + name.name; }

// The size of the file at path, or -1 when it cannot be opened.
long FileSize(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  std::fclose(file);
  return size;
}

std::string ReadStamp(const std::string& path) {
  // A stamp is 18 bytes, so a larger file is not read at all. A missing one has size -1, passes
  // this test and ends as empty text below, which matches no hash, so Record does its work.
  if (FileSize(path) > 64) return {};
  FileContent content = ReadWholeFile(path);
  return content.outcome == FileReadOutcome::kRead ? content.text : std::string();
}

// A recording's number, one that the next recording's can follow.
bool IsGeneration(const json& value) {
  // Record counts on from the file's number and DateAfter adds 1 to the one it is given, so the
  // largest value is refused: one more would overflow.
  return value.is_number_integer() && value.get<std::int64_t>() != std::numeric_limits<std::int64_t>::max();
}

// One entry of "names"; false when it is not one.
bool ReadEntry(const json& value, RecordedName& entry) {
  // On false the entry may be partly filled, so the caller has to drop it.
  if (!value.is_object()) return false;
  auto text = [&](const char* key, std::string& out) {
    auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
  };
  std::string hash;
  if (!text("namespace", entry.known.space) || !text("name", entry.known.name) || !text("hash", hash)) return false;
  if (entry.known.space.empty() || entry.known.name.empty()) return false;
  std::optional<std::uint64_t> number = ReadHexUInt64(hash);
  // CurrentNames leaves out hash 0, so an entry with it can't stand for a recorded native.
  if (!number || *number == 0) return false;
  entry.known.hash = *number;
  auto generation = value.find("generation");
  if (generation == value.end() || !IsGeneration(*generation)) return false;
  entry.generation = generation->get<std::int64_t>();
  // The result is ignored on purpose: an entry without "seen" is still good and keeps the field as
  // it was.
  text("seen", entry.seen);
  return true;
}

json EntryJson(const RecordedName& entry) {
  return json{{"namespace", entry.known.space},
              {"name", entry.known.name},
              {"hash", HashText(entry.known.hash)},
              {"seen", entry.seen},
              {"generation", entry.generation}};
}

// The newest entries first, at most the bound.
void BoundNames(std::vector<RecordedName>& names) {
  // The sort is stable, so entries of one generation keep their order and the cut takes the oldest
  // generations first. It moves entries, so positions noted before this call no longer hold.
  std::stable_sort(names.begin(), names.end(),
                   [](const RecordedName& a, const RecordedName& b) { return a.generation > b.generation; });
  if (names.size() > kMaxRecordedNames) names.resize(kMaxRecordedNames);
}

using NameKey = std::tuple<std::string, std::string, std::uint64_t>;

}  // namespace

KnownNames CurrentNames(const class NativeDB& db) {
  KnownNames names;
  for (const auto& space : db.namespaces) {
    for (const auto& native : space.second) {
      // Hash 0 marks a record that a failed load left unfinished. Records the last completed load
      // did not read are left out too, though they stay in memory; after a failed load IsCurrent
      // accepts them all.
      if (native.second.hash == 0 || !db.IsCurrent(native.second)) continue;
      names.push_back(KnownName{space.first, native.first, native.second.hash});
    }
  }
  return names;
}

// The hash is a native's identity here, the name only its label. With A.X=1 and A.Y=2 before, and
// A.Z=1 and A.W=3 after, hash 1 is renamed, 3 is added and 2 is removed.
NamesChange CompareNames(const KnownNames& before, const KnownNames& after) {
  // One name per hash and side: the first in namespace and name order.
  std::unordered_map<std::uint64_t, const KnownName*> old;
  // The map points into before, which outlives it; emplace leaves the first name of a repeated
  // hash in place.
  for (const KnownName& name : before) old.emplace(name.hash, &name);
  std::set<std::uint64_t> kept;
  NamesChange change;
  for (const KnownName& name : after) {
    if (!kept.insert(name.hash).second) continue;
    auto found = old.find(name.hash);
    if (found == old.end()) {
      ++change.added;
      continue;
    }
    const KnownName& was = *found->second;
    if (was.space != name.space || was.name != name.name) change.renamed.emplace_back(was, name);
  }
  // By now kept holds every hash of after, the added ones included, so an old hash not in it is
  // gone.
  for (const auto& entry : old) change.removed += kept.count(entry.first) == 0 ? 1 : 0;
  return change;
}

std::string DescribeNamesChange(const NamesChange& change) {
  std::string text = "Native database replaced: " + std::to_string(change.added) + " natives added, " +
                     std::to_string(change.removed) + " removed, " + std::to_string(change.renamed.size()) +
                     " renamed";
  if (change.renamed.empty()) return text;
  text += " (";
  std::size_t shown = std::min(change.renamed.size(), kMaxRenameExamples);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& rename = change.renamed[i];
    // The namespace is named on the right only where the native moved.
    std::string now = rename.first.space == rename.second.space ? rename.second.name : QualifiedName(rename.second);
    // A rename within one namespace reads "A.X -> Y", a move to another reads "A.X -> B.X".
    text += (i == 0 ? "" : ", ") + QualifiedName(rename.first) + " -> " + now;
  }
  if (change.renamed.size() > shown) text += ", ...";
  return text + ")";
}

NativeNameBook::NativeNameBook(std::string path) : path_(std::move(path)) {}

void NativeNameBook::SetPath(std::string file) {
  path_ = std::move(file);
  // Makes the next lookup read the new file instead of answering from the old one's names.
  oldNamesRead_ = false;
}

// The two answers together tell three cases apart: no file that can be opened is true with present
// false, a good file is true with present true, and one that can't be used is false with present
// true. Only the last makes Record ask for the old file to be kept.
bool NativeNameBook::ReadFile(FileNames& file, bool& present) {
  long size = FileSize(path_);
  present = size >= 0;
  if (!present) return true;
  // Tested before the content is read, so an oversized file never gets into memory. The size can't
  // be negative here, which makes the cast exact.
  if (static_cast<unsigned long>(size) > kMaxNamesFileBytes) {
    LOG(WARNING) << path_ << " is too large (" << size << " bytes, at most " << kMaxNamesFileBytes
                 << "): the old native names it holds are not used";
    return false;
  }
  FileContent content = ReadWholeFile(path_);
  if (content.outcome != FileReadOutcome::kRead) {
    LOG(WARNING) << DescribeUnreadFile(path_, content);
    return false;
  }
  // Without exceptions a syntax error gives a discarded value, which is no object, so broken JSON
  // takes the same path below as JSON of the wrong shape.
  json document = json::parse(content.text, nullptr, /*allow_exceptions=*/false);
  auto names = document.is_object() ? document.find("names") : document.end();
  auto generation = document.is_object() ? document.find("generation") : document.end();
  if (!document.is_object() || names == document.end() || !names->is_array() || generation == document.end() ||
      !IsGeneration(*generation)) {
    LOG(WARNING) << path_ << " is damaged (not an object with \"generation\" and \"names\"): "
                 << "the old native names it held are not used";
    return false;
  }
  file.generation = generation->get<std::int64_t>();
  std::size_t skipped = 0;
  // A bad entry costs only itself. The file still counts as usable, so the next Record writes it
  // back without that entry.
  for (const json& value : *names) {
    RecordedName entry;
    if (ReadEntry(value, entry)) file.names.push_back(std::move(entry));
    else ++skipped;
  }
  if (skipped != 0) LOG(WARNING) << path_ << ": " << skipped << " damaged entries skipped";
  auto dates = document.find("databases");
  if (dates != document.end() && dates->is_array()) {
    for (const json& value : *dates) {
      if (!value.is_object()) continue;
      auto g = value.find("generation");
      auto d = value.find("date");
      if (g == value.end() || d == value.end() || !g->is_number_integer() || !d->is_string()) continue;
      file.dates.emplace_back(g->get<std::int64_t>(), d->get<std::string>());
    }
  }
  return true;
}

bool NativeNameBook::WriteFile(const FileNames& file, bool keepDamaged) {
  // Returning false keeps Record from writing the stamp, so the same database is tried again next
  // time.
  if (IsReadOnlyFile(path_)) {
    LOG(WARNING) << path_ << " is read-only: the names of this database are not kept";
    return false;
  }
  json names = json::array();
  for (const RecordedName& entry : file.names) names.push_back(EntryJson(entry));
  json dates = json::array();
  for (const auto& date : file.dates) dates.push_back(json{{"generation", date.first}, {"date", date.second}});
  json document = {{"format", kFileFormat}, {"generation", file.generation}, {"databases", dates}, {"names", names}};
  // Names can hold bytes that are not valid UTF-8; the replace handler writes a substitute
  // character where dump would otherwise throw.
  std::string text = document.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
  std::string keepAs = keepDamaged ? path_ + ".bad" : std::string();
  if (!WriteFileWhole(path_, text, keepAs)) {
    LOG(WARNING) << path_ << " could not be written: the names of this database are not kept";
    return false;
  }
  if (keepDamaged) LOG(WARNING) << "The damaged " << path_ << " was kept as " << keepAs;
  return true;
}

void NativeNameBook::Record(const class NativeDB& db, const KnownNames& before, const std::string& today) {
  std::string stamp = HashText(db.FileHash());
  std::string stampPath = path_ + ".stamp";
  // The stamp alone is not enough: if the names file was deleted, it has to be built again even
  // for a database already recorded.
  if (ReadStamp(stampPath) == stamp && FileSize(path_) >= 0) return;
  oldNamesRead_ = false;

  FileNames file;
  bool present = false;
  bool usable = ReadFile(file, present);
  if (!usable) file = FileNames{};
  KnownNames after = CurrentNames(db);
  KnownNames previous = before;
  // With no names from memory, the last recording stands in. Each recording gives its names the
  // new generation, so in a file at generation 4 an entry at 4 was in that database, while one at
  // 3 had already gone.
  if (previous.empty()) {
    for (const RecordedName& entry : file.names) {
      if (entry.generation == file.generation) previous.push_back(entry.known);
    }
  }
  if (!previous.empty()) LOG(INFO) << DescribeNamesChange(CompareNames(previous, after));

  std::int64_t generation = file.generation + 1;
  // Positions are kept rather than pointers because push_back below may move the entries. The hash
  // is part of the key, so a name that now has another hash gets a second entry and the old one
  // stays.
  std::map<NameKey, std::size_t> index;
  for (std::size_t i = 0; i < file.names.size(); ++i) {
    const KnownName& known = file.names[i].known;
    index.emplace(NameKey{known.space, known.name, known.hash}, i);
  }
  for (const KnownName& known : after) {
    auto found = index.find(NameKey{known.space, known.name, known.hash});
    if (found == index.end()) file.names.push_back(RecordedName{known, generation, today});
    else file.names[found->second] = RecordedName{known, generation, today};
  }
  BoundNames(file.names);
  file.generation = generation;
  file.dates.emplace_back(generation, today);
  // Dates are appended in order, so the front holds the oldest: with 201 of them, one is erased.
  if (file.dates.size() > kMaxDates) file.dates.erase(file.dates.begin(), file.dates.end() - kMaxDates);
  // The stamp comes last. Written before the names, it would make the next call skip a database
  // whose names were never saved; a stamp that fails only means the recording is repeated.
  if (!WriteFile(file, present && !usable)) return;
  if (!WriteFileWhole(stampPath, stamp)) LOG(WARNING) << stampPath << " could not be written";
}

void NativeNameBook::LoadOldNames(const class NativeDB& db) {
  // Load raises loads even when it fails, so any load since the last reading makes the cache
  // stale.
  if (oldNamesRead_ && oldNamesDb_ == &db && oldNamesLoad_ == db.loads) return;
  // Set before reading, so a file that can't be used is not read, and warned about, again on each
  // lookup.
  oldNamesRead_ = true;
  oldNamesDb_ = &db;
  oldNamesLoad_ = db.loads;
  oldNames_.clear();
  dates_.clear();
  FileNames file;
  bool present = false;
  if (!ReadFile(file, present)) return;
  dates_ = std::move(file.dates);
  for (RecordedName& entry : file.names) {
    const NativeMethod* today = db.GetMethod(db.GetNamespace(entry.known.space), entry.known.name);
    // Only names that can't be found in the current database are old. A record still in memory
    // that the last completed load did not read counts as old.
    if (today != nullptr && db.IsCurrent(*today)) continue;
    auto key = std::make_pair(entry.known.space, entry.known.name);
    auto found = oldNames_.find(key);
    // The newest recording of a name wins, where it named two natives.
    if (found == oldNames_.end()) oldNames_.emplace(std::move(key), std::move(entry));
    else if (entry.generation > found->second.generation) found->second = std::move(entry);
  }
}

// Null when the name is current or was never recorded. The result points into oldNames_, so it
// holds only until a later lookup reads the file again.
const RecordedName* NativeNameBook::FindOld(const class NativeDB& db, std::string_view space, std::string_view name) {
  LoadOldNames(db);
  auto found = oldNames_.find(std::make_pair(std::string(space), std::string(name)));
  return found == oldNames_.end() ? nullptr : &found->second;
}

std::vector<const RecordedName*> NativeNameBook::OldNamesIn(const class NativeDB& db, std::string_view space) {
  LoadOldNames(db);
  std::vector<const RecordedName*> names;
  for (const auto& entry : oldNames_) {
    if (entry.first.first == space) names.push_back(&entry.second);
  }
  return names;
}

// A name last recorded at generation 4 was absent from recording 5, so the date of 5 tells when it
// was found gone. The text is empty if that date is no longer kept. It reads what the last lookup
// loaded and loads nothing itself, so FindOld or OldNamesIn has to come first.
std::string NativeNameBook::DateAfter(std::int64_t generation) {
  for (const auto& date : dates_) {
    if (date.first == generation + 1) return date.second;
  }
  return {};
}

std::string TodayText() {
  std::time_t now = std::time(nullptr);
  // Stays empty if the time can't be converted; the ten characters of a date fit.
  char text[16] = "";
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d", utc);
  return text;
}

// Has to run before the new file is loaded, as the names it dropped are no longer current
// afterwards. The empty list given on failure makes Record compare with the last recording
// instead.
KnownNames NamesBeforeReplacement() {
  try {
    return CurrentNames(NativeDB);
  } catch (const std::exception& failure) {
    LOG(WARNING) << "The native names before the replacement could not be kept: " << failure.what();
    return {};
  }
}

// Belongs after the load, with the list taken before it. Record's standard exceptions end here as
// a warning, so failing to keep the names doesn't fail the replacement.
void RecordReplacement(const KnownNames& before) {
  try {
    NativeNames.Record(NativeDB, before, TodayText());
  } catch (const std::exception& failure) {
    LOG(WARNING) << "The names of the native database could not be recorded: " << failure.what();
  }
}
