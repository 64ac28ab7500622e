// Saved data between the packed form and JSON. Writing walks the packed bytes
// (which our own packing made, so they are whole) and counts what it would
// write past the limit without keeping it; reading parses with the JSON
// library and packs the document, refusing anything no save could have made.
#include "runtime/saved_values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "runtime/script_values.h"

namespace {

using json = nlohmann::json;
using namespace packed;

// The writer spells both keys out again in its literals in Bytes and Pairs; a change here must be
// made there as well, or saved files no longer read back.
const char kPairsKey[] = "$pairs";
const char kBytesKey[] = "$bytes";
// A digit's position is its value: Bytes indexes this to write, HexValue searches it to read.
const char kHexDigits[] = "0123456789abcdef";

// Each table level is at most three levels of JSON ({"$pairs": [[k, v]]}),
// and a string inside it one more ({"$bytes": ...}).
constexpr int kMaxJsonNesting = 3 * kMaxPackedDepth + 1;

// ---- UTF-8 ----

// The length of the well-formed UTF-8 sequence at text (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0: the JSON parser accepts exactly these.
std::size_t SequenceLength(const unsigned char* text, std::size_t left) {
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  // A lead of 0xC0 or 0xC1 could start nothing but an overlong form, and 0x80 to 0xBF are
  // continuation bytes, so all of these get length 0.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || left < length) return 0;
  // Four leads narrow the range of the second byte: after 0xE0 and 0xF0 a lower one would be
  // overlong, after 0xED a higher one would be a surrogate (ED A0 80 is U+D800), and after 0xF4 a
  // higher one would pass U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

bool IsText(const char* data, std::size_t size) { return IsUtf8Text(data, size); }

bool IsReservedKey(const char* data, std::size_t size) {
  std::string key(data, size);
  return key == kPairsKey || key == kBytesKey;
}

// ---- reading the packed form ----

template <typename T>
T ReadAt(const char* at) {
  // Values follow a one-byte tag, so they are seldom aligned; copying the bytes avoids reading
  // through a misaligned pointer.
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A view into the packed bytes, valid as long as they are; it is not zero-terminated.
struct PackedString {
  const char* data;
  std::size_t size;
};

// A string is its tag, a 32-bit length and then its bytes, so "ab" takes 1 + 4 + 2 = 7 bytes.
PackedString StringAt(const char* at) {
  return {at + 1 + sizeof(std::uint32_t), ReadAt<std::uint32_t>(at + 1)};
}

double NumberAt(const char* at) { return ReadAt<double>(at + 1); }

// Where the value that starts at at ends.
const char* Skip(const char* at) {
  switch (*at) {
    case kNumber: return at + 1 + sizeof(double);
    case kString: {
      PackedString text = StringAt(at);
      return text.data + text.size;
    }
    // A table stores no length, so its end is found by stepping over each key and value in turn,
    // nested tables included.
    case kTableStart: {
      ++at;
      while (*at != kTableEnd) at = Skip(Skip(at));
      return at + 1;
    }
    default: return at + 1;
  }
}

// ---- writing JSON ----

// Counts every byte written but keeps only those within the limit.
class BoundedText {
 public:
  BoundedText(std::string& text, std::size_t limit) : text(text), limit(limit) {}

  // The size never shrinks, so after the first piece that does not fit nothing more is kept. With
  // a limit of 10 and 8 bytes written, a piece of 5 makes the size 13 and is dropped, and so is a
  // single byte after it; the text stays the first 8 bytes.
  void Add(const char* data, std::size_t count) {
    size += count;
    if (size <= limit) text.append(data, count);
  }
  void Add(const char* data) { Add(data, std::strlen(data)); }
  void Add(char c) { Add(&c, 1); }
  void Add(const std::string& data) { Add(data.data(), data.size()); }
  std::size_t Size() const { return size; }

 private:
  std::string& text;
  std::size_t limit;
  std::size_t size = 0;
};

class SavedTextWriter {
 public:
  explicit SavedTextWriter(BoundedText& out) : out(out) {}

  // Writes the value at at; false when a number in it is not finite.
  bool Value(const char* at) {
    // Recurses through Table for nested values. A false travels straight up through every level,
    // leaving the JSON unfinished, and refused then holds the number that stopped it.
    switch (*at) {
      case kFalse: out.Add("false"); return true;
      case kTrue: out.Add("true"); return true;
      case kNumber: return Number(NumberAt(at));
      case kString: {
        PackedString text = StringAt(at);
        String(text.data, text.size);
        return true;
      }
      case kTableStart: return Table(at);
      default: out.Add("null"); return true;
    }
  }

  double refused = 0;

 private:
  // Both point at the tags of values in the packed bytes, so collecting entries copies no strings.
  struct Entry {
    const char* key;
    const char* value;
  };

  bool Number(double number) {
    if (!std::isfinite(number)) {
      refused = number;
      return false;
    }
    constexpr double kIntegerLimit = 9223372036854775808.0;  // 2^63
    // The range is tested before the cast below, which is undefined for a double that long long
    // cannot hold; 2^63 itself is out and -2^63 is in. Negative zero goes to the library, since as
    // an integer it would become 0 and lose its sign. So 3.0 is written as 3.
    bool integer = number == std::floor(number) && number >= -kIntegerLimit && number < kIntegerLimit &&
                   !(number == 0 && std::signbit(number));
    if (integer) {
      char text[32];
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
      out.Add(text);
      return true;
    }
    // The library writes the shortest digits that read back to the same double.
    out.Add(json(number).dump());
    return true;
  }

  void String(const char* data, std::size_t size) {
    if (!IsText(data, size)) {
      Bytes(data, size);
      return;
    }
    Quoted(data, size);
  }

  // Expects valid UTF-8, since only quotes, backslashes and control characters are changed: String
  // tests its bytes first, and Object's keys have passed AreObjectKeys.
  void Quoted(const char* data, std::size_t size) {
    out.Add('"');
    std::size_t plain = 0;  // the start of the run not yet written
    for (std::size_t i = 0; i < size; ++i) {
      auto c = static_cast<unsigned char>(data[i]);
      // Ordinary bytes are left to gather into a run that is added in one piece. For a"b the run
      // "a" is added, then the escaped quote, then "b" after the loop.
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out.Add(data + plain, i - plain);
      plain = i + 1;
      Escape(c);
    }
    out.Add(data + plain, size - plain);
    out.Add('"');
  }

  void Escape(unsigned char c) {
    switch (c) {
      case '"': out.Add("\\\""); return;
      case '\\': out.Add("\\\\"); return;
      case '\n': out.Add("\\n"); return;
      case '\r': out.Add("\\r"); return;
      case '\t': out.Add("\\t"); return;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out.Add(escaped);
      }
    }
  }

  // Two digits for each byte, the high half first: the bytes FF 00 become "ff00".
  void Bytes(const char* data, std::size_t size) {
    out.Add("{\"$bytes\":\"");
    for (std::size_t i = 0; i < size; ++i) {
      auto c = static_cast<unsigned char>(data[i]);
      char pair[2] = {kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      out.Add(pair, 2);
    }
    out.Add("\"}");
  }

  bool Table(const char* at) {
    // The form depends on all the keys together, so the entries are gathered before anything is
    // written.
    std::vector<Entry> entries;
    for (++at; *at != kTableEnd;) {
      const char* value = Skip(at);
      entries.push_back({at, value});
      at = Skip(value);
    }
    std::vector<const char*> sequence;
    // The order matters for the empty table: AsSequence refuses it and AreObjectKeys accepts it,
    // so it is written as {}.
    if (AsSequence(entries, sequence)) return Array(sequence);
    if (AreObjectKeys(entries)) return Object(entries);
    return Pairs(entries);
  }

  // True when the keys are the numbers 1..n (keys of one table are distinct),
  // with the values put in order.
  static bool AsSequence(const std::vector<Entry>& entries, std::vector<const char*>& sequence) {
    if (entries.empty()) return false;
    sequence.assign(entries.size(), nullptr);
    for (const Entry& entry : entries) {
      if (*entry.key != kNumber) return false;
      double key = NumberAt(entry.key);
      // Distinct whole keys within 1..n, n of them, must fill every place, so no null pointer is
      // left in sequence. Keys 1 and 3 make n = 2, and 3 is refused. The range test also guards
      // the index below.
      if (key < 1 || key > static_cast<double>(entries.size()) || key != std::floor(key)) return false;
      sequence[static_cast<std::size_t>(key) - 1] = entry.value;
    }
    return true;
  }

  static bool AreObjectKeys(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
      if (*entry.key != kString) return false;
      PackedString key = StringAt(entry.key);
      if (!IsText(key.data, key.size)) return false;
      // A table whose single key is "$bytes" would read back as a byte string, so it is written as
      // {"$pairs":[["$bytes",value]]}. With two or more keys the reader takes no special form, and
      // a plain object will do.
      if (entries.size() == 1 && IsReservedKey(key.data, key.size)) return false;
    }
    return true;
  }

  bool Array(const std::vector<const char*>& values) {
    out.Add('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out.Add(',');
      if (!Value(values[i])) return false;
    }
    out.Add(']');
    return true;
  }

  bool Object(const std::vector<Entry>& entries) {
    out.Add('{');
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out.Add(',');
      PackedString key = StringAt(entries[i].key);
      Quoted(key.data, key.size);
      out.Add(':');
      if (!Value(entries[i].value)) return false;
    }
    out.Add('}');
    return true;
  }

  bool Pairs(const std::vector<Entry>& entries) {
    out.Add("{\"$pairs\":[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out.Add(i > 0 ? ",[" : "[");
      // Keys go through Value like any other value, as they may be numbers, booleans or strings
      // that are not text: {[10]=true} becomes {"$pairs":[[10,true]]}. A key that is not finite is
      // refused too.
      if (!Value(entries[i].key)) return false;
      out.Add(',');
      if (!Value(entries[i].value)) return false;
      out.Add(']');
    }
    out.Add("]}");
    return true;
  }

  BoundedText& out;
};

// ---- reading JSON ----

class SavedTextReader {
 public:
  SavedTextReader(std::string& out, std::string& problem) : out(out), problem(problem) {}

  // Appends the value's packed form to out. depth is the number of tables already open around it,
  // 0 for the document itself.
  bool Value(const json& value, int depth) {
    switch (value.type()) {
      case json::value_t::null: return Tag(kNil);
      case json::value_t::boolean: return Tag(value.get<bool>() ? kTrue : kFalse);
      // Integers that a save wrote came from doubles and convert back exactly; one typed in by
      // hand beyond 2^53 may be rounded.
      case json::value_t::number_integer: return Number(static_cast<double>(value.get<std::int64_t>()));
      case json::value_t::number_unsigned: return Number(static_cast<double>(value.get<std::uint64_t>()));
      case json::value_t::number_float: return Float(value.get<double>());
      case json::value_t::string: return String(value.get_ref<const std::string&>());
      case json::value_t::array: return Array(value, depth);
      case json::value_t::object: return Object(value, depth);
      default: return Refuse("a value that is not JSON text");
    }
  }

 private:
  // Returns false so that callers can refuse in one statement. What was appended to out before
  // stays there, so the packed bytes are of no use after a failure.
  bool Refuse(const std::string& why) {
    problem = why;
    return false;
  }

  bool Tag(char tag) {
    out.push_back(tag);
    return true;
  }

  bool Number(double number) {
    // The tag and the double's own bytes, the layout that NumberAt reads back.
    out.push_back(kNumber);
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
    return true;
  }

  // A number too large for a double reads as infinite.
  bool Float(double number) { return std::isfinite(number) ? Number(number) : Refuse("a number out of range"); }

  bool String(const std::string& text) {
    // The packed length has 32 bits; a longer string would have its length cut and the bytes after
    // it misread.
    if (text.size() > UINT32_MAX) return Refuse("a string this long");
    auto size = static_cast<std::uint32_t>(text.size());
    out.push_back(kString);
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(text);
    return true;
  }

  bool OpenTable(int depth) {
    // The outermost table comes with depth 0, so the test allows exactly kMaxPackedDepth tables
    // inside one another.
    if (depth >= kMaxPackedDepth) return Refuse("tables nested deeper than 16 levels");
    return Tag(kTableStart);
  }

  // Nulls stand for no value: they leave no entry behind.
  bool Entry(const json& key, const json& value, int depth) {
    // The test comes before the key is packed, or a key would stand without its value. [1,null,3]
    // gives a table with keys 1 and 3, which the next save writes as "$pairs".
    if (value.is_null()) return true;
    return Value(key, depth + 1) && Value(value, depth + 1);
  }

  bool Array(const json& array, int depth) {
    if (!OpenTable(depth)) return false;
    for (std::size_t i = 0; i < array.size(); ++i) {
      // Array places count from 0 and the table's keys from 1, the same shift that AsSequence
      // undoes when writing.
      if (!Entry(json(static_cast<std::uint64_t>(i + 1)), array[i], depth)) return false;
    }
    return Tag(kTableEnd);
  }

  bool Object(const json& object, int depth) {
    // The special forms are recognised by their single key, matching the test in AreObjectKeys;
    // with a second key beside it, "$pairs" is an ordinary key.
    if (object.size() == 1 && object.contains(kPairsKey)) return Pairs(object[kPairsKey], depth);
    // A byte string opens no table, so the depth does not matter to it.
    if (object.size() == 1 && object.contains(kBytesKey)) return Bytes(object[kBytesKey]);
    if (!OpenTable(depth)) return false;
    for (const auto& item : object.items()) {
      if (!Entry(json(item.key()), item.value(), depth)) return false;
    }
    return Tag(kTableEnd);
  }

  bool Pairs(const json& pairs, int depth) {
    if (!pairs.is_array()) return Refuse("a \"$pairs\" that is not a list");
    if (!OpenTable(depth)) return false;
    for (const json& pair : pairs) {
      if (!pair.is_array() || pair.size() != 2) return Refuse("a \"$pairs\" entry that is not a [key, value] pair");
      // Tested before Entry, which would skip a null value but would pack a null key as nil, and a
      // Lua table cannot have a nil key.
      if (pair[0].is_null()) return Refuse("a \"$pairs\" key that is null");
      if (!Entry(pair[0], pair[1], depth)) return false;
    }
    return Tag(kTableEnd);
  }

  static int HexValue(char c) {
    // Upper case A to F is accepted as well, for files edited by hand: 'C' is turned into 'c',
    // found at position 12.
    const char* digit = std::strchr(kHexDigits, c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    // strchr also finds the terminating zero of the digits, so a zero character has to be ruled
    // out separately or it would count as 16.
    return c != '\0' && digit != nullptr ? static_cast<int>(digit - kHexDigits) : -1;
  }

  bool Bytes(const json& hex) {
    const std::string* digits = hex.is_string() ? &hex.get_ref<const std::string&>() : nullptr;
    // Each byte needs two digits, so an odd length is refused before the loop reads pairs. An
    // empty string passes and gives an empty string.
    if (digits == nullptr || digits->size() % 2 != 0) return Refuse("a \"$bytes\" string that is not hex");
    std::string bytes(digits->size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      int high = HexValue((*digits)[2 * i]), low = HexValue((*digits)[2 * i + 1]);
      if (high < 0 || low < 0) return Refuse("a \"$bytes\" string that is not hex");
      // "ff" gives 15 * 16 + 15 = 255.
      bytes[i] = static_cast<char>(high * 16 + low);
    }
    return String(bytes);
  }

  std::string& out;
  std::string& problem;
};

}  // namespace

bool IsUtf8Text(const char* data, std::size_t size) {
  auto* text = reinterpret_cast<const unsigned char*>(data);
  for (std::size_t at = 0; at < size;) {
    // Passing the bytes that remain makes a sequence cut off at the end count as malformed. Empty
    // input never enters the loop and is text.
    std::size_t length = SequenceLength(text + at, size - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

SavedText MakeSavedText(const std::string& packed, std::size_t limit) {
  SavedText result;
  try {
    BoundedText out(result.text, limit);
    SavedTextWriter writer(out);
    // No packed bytes at all are written as null, since Value would read a tag that is not there.
    bool finite = packed.empty() ? (out.Add("null"), true) : writer.Value(packed.data());
    result.size = out.Size();
    result.number = writer.refused;
    // Not finite is tested first: the writer stopped at that number, so the size covers just the
    // part before it and says nothing about the limit.
    result.outcome = !finite                ? SavedTextOutcome::kNotFinite
                     : result.size > limit ? SavedTextOutcome::kTooLarge
                                           : SavedTextOutcome::kMade;
  } catch (...) {
    // Drops the part already written, so that a failed attempt does not hand back a fragment.
    result.text.clear();
    result.outcome = SavedTextOutcome::kNoMemory;
  }
  return result;
}

bool ReadSavedText(const std::string& text, std::string& packed, std::string& problem) {
  // The reader appends, so it must start from an empty string.
  packed.clear();
  try {
    // Nesting is measured on the raw text, before the library builds a document from it and the
    // reader recurses through that. The reader still counts tables itself, because plain arrays
    // use one JSON level each and could pass this limit with too many tables.
    if (auto deep = FindNestingBeyond(text, kMaxJsonNesting)) {
      problem = "nested too deep at " + *deep;
      return false;
    }
    // With exceptions off, a syntax error yields a discarded document; the text is then handed to
    // DescribeParseError to word the problem.
    json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
      problem = DescribeParseError(text);
      return false;
    }
    SavedTextReader reader(packed, problem);
    return reader.Value(document, 0);
  } catch (...) {
    problem = "not enough memory to read it";
    return false;
  }
}
