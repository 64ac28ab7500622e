// Hash names, old names, the game build check and the "did you mean" texts.
#include "natives/name_lookup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/game_builds.h"
#include "core/host_api.h"
#include "natives/native_names.h"

namespace {

constexpr std::size_t kHashDigits = 16;
constexpr std::size_t kMaxSuggestions = 3;
// A name that starts another (or is started by it) is suggested only when
// the shorter one has at least this many characters.
constexpr std::size_t kMinSharedPrefix = 6;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Levenshtein distance, given up (returning limit + 1) once it must exceed limit.
std::size_t EditDistance(const std::string& a, const std::string& b, std::size_t limit) {
  std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t best = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1;
  }
  return row[b.size()];
}

// How far a name may be from the typed one: short names are too alike.
std::size_t DistanceLimit(std::size_t length) { return length >= 8 ? 2 : length >= 4 ? 1 : 0; }

struct Candidate {
  std::size_t rank;  // the distance, or past every distance for a shared prefix
  std::string name;
};

// The rank of a candidate for typed (both upper case), or none.
bool RankCandidate(const std::string& typed, const std::string& candidate, std::size_t& rank) {
  std::size_t limit = DistanceLimit(typed.size());
  std::size_t distance = EditDistance(typed, candidate, limit);
  if (distance <= limit) {
    rank = distance;
    return true;
  }
  const std::string& shorter = typed.size() < candidate.size() ? typed : candidate;
  const std::string& longer = typed.size() < candidate.size() ? candidate : typed;
  if (shorter.size() < kMinSharedPrefix || longer.compare(0, shorter.size(), shorter) != 0) return false;
  rank = limit + 1 + (longer.size() - shorter.size());
  return true;
}

// Adds name when it is close to typed and, where one is given, still calls
// something: that test walks the database, so it comes last, for the few
// names that are close.
template <typename StillCalls>
void AddCandidate(std::vector<Candidate>& candidates, std::string_view original, const std::string& typed,
                  const std::string& name, StillCalls stillCalls) {
  if (name == original) return;
  std::size_t rank = 0;
  if (!RankCandidate(typed, Upper(name), rank)) return;
  for (const Candidate& known : candidates) {
    if (known.name == name) return;
  }
  if (!stillCalls()) return;
  candidates.push_back(Candidate{rank, name});
}

// The current record with this hash, in space when that is given, and where it is.
const NativeMethod* FindByHash(const class NativeDB& db, std::uint64_t hash, std::string_view space,
                               std::string* foundSpace, std::string* foundName) {
  for (const auto& records : db.namespaces) {
    if (!space.empty() && records.first != space) continue;
    for (const auto& native : records.second) {
      if (native.second.hash != hash || !db.IsCurrent(native.second)) continue;
      if (foundSpace != nullptr) *foundSpace = records.first;
      if (foundName != nullptr) *foundName = native.first;
      return &native.second;
    }
  }
  return nullptr;
}

std::vector<std::string> ClosestNames(const class NativeDB& db, std::string_view space, std::string_view name) {
  std::string typed = Upper(name);
  std::vector<Candidate> candidates;
  if (const NativeNamespace* records = db.GetNamespace(space)) {
    for (const auto& native : *records) {
      if (db.IsCurrent(native.second) && native.second.hash != 0) {
        AddCandidate(candidates, name, typed, native.first, [] { return true; });
      }
    }
  }
  // Only old names that still call something are worth suggesting.
  for (const RecordedName* old : NativeNames.OldNamesIn(db, space)) {
    AddCandidate(candidates, name, typed, old->known.name,
                 [&] { return FindByHash(db, old->known.hash, {}, nullptr, nullptr) != nullptr; });
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < candidates.size() && i < kMaxSuggestions; ++i) names.push_back(candidates[i].name);
  return names;
}

// The namespace other than space that holds the name (or, for a hash name,
// the hash) today, or "".
std::string SpaceHolding(const class NativeDB& db, std::string_view space, std::string_view name) {
  if (std::uint64_t hash = HashOfName(name)) {
    std::string found;
    FindByHash(db, hash, {}, &found, nullptr);
    return found;
  }
  for (const auto& other : db.namespaces) {
    if (other.first == space) continue;
    const NativeMethod* method = db.GetMethod(&other.second, name);
    if (method != nullptr && method->hash != 0 && db.IsCurrent(*method)) return other.first;
  }
  return {};
}

std::string JoinAlternatives(std::string_view space, const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += std::string(space) + "." + names[i];
  }
  return text;
}

}  // namespace

std::uint64_t HashOfName(std::string_view name) {
  if (name.size() != 3 + kHashDigits || name.compare(0, 3, "_0x") != 0) return 0;
  std::uint64_t hash = 0;
  for (char c : name.substr(3)) {
    int digit = HexDigit(c);
    if (digit < 0) return 0;
    hash = hash << 4 | static_cast<std::uint64_t>(digit);
  }
  return hash;
}

MissingName ResolveMissingName(const class NativeDB& db, std::string_view space, std::string_view name) {
  MissingName missing;
  if (std::uint64_t hash = HashOfName(name)) {
    missing.method = FindByHash(db, hash, space, nullptr, nullptr);
    return missing;
  }
  const RecordedName* old = NativeNames.FindOld(db, space, name);
  if (old == nullptr) return missing;
  missing.method = FindByHash(db, old->known.hash, {}, &missing.space, &missing.name);
  missing.renamed = missing.method != nullptr;
  return missing;
}

std::string ExplainUnknownNative(const class NativeDB& db, std::string_view space, std::string_view name) {
  std::vector<std::string> parts;
  if (const RecordedName* old = NativeNames.FindOld(db, space, name)) {
    std::string date = NativeNames.DateAfter(old->generation);
    parts.push_back(date.empty() ? "removed from the database" : "removed in the database of " + date);
  }
  std::string elsewhere = SpaceHolding(db, space, name);
  if (!elsewhere.empty()) {
    parts.push_back("it is in " + elsewhere);
  } else {
    std::vector<std::string> closest = ClosestNames(db, space, name);
    if (!closest.empty()) parts.push_back("did you mean " + JoinAlternatives(space, closest) + "?");
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::string DescribeUnknownNative(const class NativeDB& db, std::string_view space, std::string_view name) {
  std::string text = std::string(space) + "." + std::string(name) + " is not a native";
  std::string why = ExplainUnknownNative(db, space, name);
  return why.empty() ? text : text + "; " + why;
}

std::map<std::string, std::vector<OldNameAlias>> OldNameAliases(const class NativeDB& db) {
  std::map<std::string, std::vector<OldNameAlias>> aliases;
  for (const auto& space : db.namespaces) {
    for (const RecordedName* old : NativeNames.OldNamesIn(db, space.first)) {
      OldNameAlias alias;
      alias.oldName = old->known.name;
      alias.method = FindByHash(db, old->known.hash, {}, &alias.space, &alias.name);
      if (alias.method != nullptr) aliases[space.first].push_back(std::move(alias));
    }
  }
  return aliases;
}

std::string GameBuildRefusal(std::string_view space, std::string_view name, const NativeMethod& method) {
  if (method.build <= 0) return {};
  double game = GameVersionFromHost(getGameVersion());
  if (game < 0 || method.build <= game) return {};
  char text[64];
  std::snprintf(text, sizeof text, " needs game build %d or later; this game is %g", static_cast<int>(method.build),
                game);
  return std::string(space) + "." + std::string(name) + text;
}
