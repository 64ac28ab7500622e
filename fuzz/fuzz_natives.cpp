// The Lua API fuzzer's records and host handlers. A handler echoes its
// argument slots into the result, so the script picks the handle, number or
// vector it gets back; its first slot picks between a null pointer and one
// into the harness memory, and the 32-bit pattern 0xFFFFFFFF turns a result
// into the all-ones handle that the bridge must refuse.
#include "fuzz_natives.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "natives/native_db.h"

namespace {

// A row turns into one database entry and, unless its hash is 0, one host handler. Rows with fewer
// parameters than the array holds leave null pointers at its end.
struct Record {
  const char* space;
  const char* name;
  const char* returns;
  // Database type strings, "" making the native variadic from there on.
  const char* params[9];
};

// The row number is part of the hash and is what an input byte selects, so inserting or moving a
// row changes both the hashes and the programs that saved inputs give. F2 repeats RET_PED and
// RET_VECTOR from FZ, the latter with other parameters, so a name alone does not identify a
// record.
const Record kRecords[] = {
    {"FZ", "VOID0", "void", {}},
    {"FZ", "INTS", "int", {"int", "int", "Hash", "BOOL"}},
    {"FZ", "FLOATS", "float", {"float", "float", "float", "int"}},
    {"FZ", "FOUR_FLOATS", "void", {"float", "float", "float", "float"}},
    {"FZ", "VECTOR_IN", "Vector3", {"Vector3", "float", "float", "float"}},
    {"FZ", "POINTERS", "BOOL", {"int*", "float*", "BOOL*", "char*", "Any*", "Hash*", "Vector3*", "Ped*"}},
    {"FZ", "HANDLES", "Entity", {"Entity", "Ped", "Vehicle", "Object", "Player", "Blip", "Cam", "Any"}},
    {"FZ", "MIXED", "Hash", {"char", "const char*", "Any", "float*", "Vector3", "BOOL", "Hash", "ScrHandle"}},
    {"FZ", "VARIADIC", "int", {"int", ""}},
    {"FZ", "VARIADIC0", "Any", {""}},
    {"FZ", "VOID_POINTER", "void*", {"int"}},
    {"FZ", "RET_INT", "int", {"int"}},
    {"FZ", "RET_FLOAT", "float", {"int"}},
    {"FZ", "RET_BOOL", "BOOL", {"int"}},
    {"FZ", "RET_CHAR", "char", {"int"}},
    {"FZ", "RET_ANY", "Any", {"int"}},
    {"FZ", "RET_HASH", "Hash", {"int"}},
    {"FZ", "RET_VECTOR", "Vector3", {"float", "float", "float"}},
    {"FZ", "RET_BLIP", "Blip", {"int"}},
    {"FZ", "RET_CAM", "Cam", {"int"}},
    {"FZ", "RET_ENTITY", "Entity", {"int"}},
    {"FZ", "RET_FIREID", "FireId", {"int"}},
    {"FZ", "RET_INTERIOR", "Interior", {"int"}},
    {"FZ", "RET_ITEMSET", "ItemSet", {"int"}},
    {"FZ", "RET_OBJECT", "Object", {"int"}},
    {"FZ", "RET_PED", "Ped", {"int"}},
    {"FZ", "RET_PICKUP", "Pickup", {"int"}},
    {"FZ", "RET_PLAYER", "Player", {"int"}},
    {"FZ", "RET_SCRHANDLE", "ScrHandle", {"int"}},
    {"FZ", "RET_VEHICLE", "Vehicle", {"int"}},
    {"FZ", "RET_ANIMSCENE", "AnimScene", {"int"}},
    {"FZ", "RET_PERSCHAR", "PersChar", {"int"}},
    {"FZ", "RET_POPZONE", "PopZone", {"int"}},
    {"FZ", "RET_PROMPT", "Prompt", {"int"}},
    {"FZ", "RET_PROPSET", "PropSet", {"int"}},
    {"FZ", "RET_VOLUME", "Volume", {"int"}},
    {"FZ", "PTR_INT", "int*", {"int"}},
    {"FZ", "PTR_FLOAT", "float*", {"int"}},
    {"FZ", "PTR_BOOL", "BOOL*", {"int"}},
    {"FZ", "PTR_CHAR", "char*", {"int"}},
    {"FZ", "PTR_TEXT", "const char*", {"int"}},
    {"FZ", "PTR_ANY", "Any*", {"int"}},
    {"FZ", "PTR_HASH", "Hash*", {"int"}},
    {"FZ", "PTR_VECTOR", "Vector3*", {"int"}},
    {"FZ", "PTR_PED", "Ped*", {"int"}},
    {"FZ", "PTR_ENTITY", "Entity*", {"int"}},
    {"FZ", "BROKEN", "int", {"int"}},  // hash 0: a record that failed to load
    {"F2", "RET_PED", "Ped", {"int"}},
    {"F2", "RET_VECTOR", "Vector3", {"int"}},
    {"F2", "ID", "int", {"int"}},
    {"F2", "TAKE_PED", "BOOL", {"Ped"}},
    {"F2", "TAKE_VECTOR", "float", {"Vector3*", "float", "float", "float"}},
};
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

constexpr std::uint64_t kFirstHash = 0xF0220000;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
constexpr std::uint64_t kAllOnes32 = 0xFFFFFFFF;

// Pointer results start at offset 56 at the most, so an element at index 100 ends at 56 + 100 * 24
// + 24 = 2480, inside the 4096 bytes.
alignas(16) unsigned char Memory[kFuzzMemoryBytes];

// Row 11, RET_INT, gets 0xF022000B. BROKEN gets 0, which InstallFuzzNatives takes as a record
// without a handler.
std::uint64_t HashOf(std::size_t row) {
  if (std::string(kRecords[row].name) == "BROKEN") return 0;
  return kFirstHash + row;
}

// Parameters are named p0, p1 and so on by position. VARIADIC, with "int" and "", ends up with the
// one parameter p0 and the variadic flag; VARIADIC0 has the flag alone.
NativeMethod MakeMethod(const Record& record, std::uint64_t hash) {
  NativeMethod method;
  method.hash = hash;
  ParsedType returns = ParseTypeString(record.returns);
  method.returns = returns.type;
  method.returnsPointer = returns.isPointer;
  for (const char* text : record.params) {
    // Null has to be tested before the text is read: it marks the unused end of the array, while
    // an empty string marks a variadic tail.
    if (text == nullptr) break;
    if (*text == '\0') {
      method.variadic = true;
      break;
    }
    ParsedType type = ParseTypeString(text);
    method.params.push_back(NativeParam{type.type, "p" + std::to_string(method.params.size()), type.isPointer});
  }
  return method;
}

// Bit 0 chooses between null and memory, and the bits above it one of 64 / 8 = 8 offsets. A first
// slot of 7 is odd, 7 >> 1 is 3, and the result points 24 bytes into Memory; an even value gives
// null.
std::uint64_t PointerResult(std::uint64_t first) {
  if ((first & 1) == 0) return 0;
  std::size_t offset = ((first >> 1) % (kFuzzPointerSpread / 8)) * 8;
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Memory + offset));
}

// At most four slots are echoed. With no slots, result is left as it was, except that a pointer
// native still answers null.
void Answer(bool returnsPointer, const std::uint64_t* slots, int count, std::uint64_t* result) {
  std::copy(slots, slots + std::min(count, 4), result);
  std::uint64_t first = count > 0 ? slots[0] : 0;
  if (returnsPointer) {
    result[0] = PointerResult(first);
    return;
  }
  // Only the low 32 bits are compared, so 0x00000000FFFFFFFF widens to 64 set bits. Pointer
  // results have returned above and never take this value.
  if ((first & kAllOnes32) == kAllOnes32) result[0] = kAllOnes;
}

}  // namespace

std::size_t FuzzNativeCount() { return kRecordCount; }

// There is no range check: row must be below FuzzNativeCount().
FuzzNative FuzzNativeAt(std::size_t row) { return {kRecords[row].space, kRecords[row].name}; }

void InstallFuzzNatives() {
  host::AllowNativesFromCurrentThread();
  host::SetRecording(false);
  for (std::size_t row = 0; row < kRecordCount; ++row) {
    const Record& record = kRecords[row];
    std::uint64_t hash = HashOf(row);
    NativeMethod method = MakeMethod(record, hash);
    // Read before the record is moved into the database, and captured by value because the handler
    // outlives this pass of the loop.
    bool returnsPointer = method.returnsPointer;
    NativeDB.namespaces[record.space][record.name] = std::move(method);
    // The record stays in the database, so scripts can still name it, but no handler is set for
    // it.
    if (hash == 0) continue;
    host::SetNativeHandler(hash, [returnsPointer](const std::uint64_t* slots, int count, std::uint64_t* result) {
      Answer(returnsPointer, slots, count, result);
    });
  }
  // More peds than any buffer the fuzzer makes, so that the capacity bounds the copy.
  std::vector<int> peds(300);
  for (std::size_t i = 0; i < peds.size(); ++i) peds[i] = static_cast<int>(i + 1);
  host::SetPool(host::Pool::Peds, peds);
  host::SetPool(host::Pool::Objects, {7, 8, 9});
  host::SetPool(host::Pool::Pickups, {});
  host::SetPool(host::Pool::Vehicles, {-1, 0, 65536});
}

void ResetFuzzMemory() { std::fill(Memory, Memory + kFuzzMemoryBytes, 0); }
