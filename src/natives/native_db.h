// The native database: namespaces of native records read from Natives.json.
// Records are never removed or moved, so their addresses stay valid for the
// whole run; Lua states keep them as light userdata.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "natives/types.h"

struct NativeParam {
  NativeType type = NativeType::Void;
  std::string name;
  bool isPointer = false;
};

// Whether a parameter takes a plain Lua number: the int-like and float values.
inline bool AcceptsNumber(const NativeParam& param) {
  if (param.isPointer) return false;
  return param.type == NativeType::Float || param.type == NativeType::Int || param.type == NativeType::Hash;
}

struct NativeMethod {
  std::uint64_t hash = 0;
  NativeType returns = NativeType::Void;
  // Indexed by position, the first parameter at 0. Positions are always filled
  // from 0 upwards, so a vector holds the same entries as an ordered map would.
  std::vector<NativeParam> params;
  std::int32_t build = 0;
  bool variadic = false;
  bool returnsPointer = false;
  // The common calls, worked out whenever params change, for a native that is
  // not variadic. When every declared parameter takes a number, numberSlots is
  // their count, and a call whose arguments are all numbers fills one slot per
  // parameter, a float's bits where bit i of floatSlots is set, else the
  // integer's low 32 bits. When the parameters take numbers and at least one
  // game handle (bit i of handleSlots set), handleCallSlots is their count
  // instead, and a call whose arguments are such numbers and handle objects
  // of compatible types fills the handles' slots with their data words. -1
  // for any other native.
  std::int32_t numberSlots = -1;
  std::int32_t handleCallSlots = -1;
  std::uint64_t floatSlots = 0;
  std::uint64_t handleSlots = 0;
  // The load that last read this record (NativeDB::loads counts them).
  std::uint32_t load = 0;
};

// Works out the record's common calls (numberSlots, handleCallSlots and their
// masks) from its parameters as they now stand; to be called whenever they
// change.
void PlanCommonCalls(NativeMethod& method);

// Native name -> record; the transparent comparator finds a name without
// building a temporary string.
using NativeNamespace = std::map<std::string, NativeMethod, std::less<>>;

class NativeDB {
 public:
  explicit NativeDB(std::string path);
  virtual ~NativeDB() = default;
  NativeDB(const NativeDB&) = delete;
  NativeDB& operator=(const NativeDB&) = delete;

  // Reads the file into memory, adding to what is there. 0 on success,
  // otherwise the code of the first problem met. A path that exists but is not
  // a readable regular file gives 1 and an ERROR record saying why.
  virtual std::int32_t Load();

  const NativeNamespace* GetNamespace(std::string_view name) const;
  const NativeMethod* GetMethod(const NativeNamespace* space, std::string_view name) const;
  // Whether the record is in the database as it stands: read by the last
  // load that completed. After a failed load every record counts, as every
  // one can still be called.
  bool IsCurrent(const NativeMethod& method) const { return currentLoad == 0 || method.load == currentLoad; }
  // The hash of the bytes the last load read (0 before any), whatever was
  // read before: what names a database file across runs.
  std::uint64_t FileHash() const { return lastFileHash_; }

  std::string path;
  // The last load's failure in words, naming the file and what is wrong
  // with it; empty after a load that succeeded. problemLogged is set when
  // the load wrote it as a record already (a path that is no regular file).
  std::string problem;
  bool problemLogged = false;
  std::map<std::string, NativeNamespace, std::less<>> namespaces;
  std::int32_t count = 0;
  // What the loads so far read: the hashes of the files' bytes, chained in
  // the order they were read, so that records built from it are current
  // while it stays the same. 0 before any file was read. Reading the same
  // bytes twice in a row leaves it as it is, as it leaves the records.
  std::uint64_t sourceHash = 0;
  // How many loads were started, and which of them last completed (0 when
  // none did, or the last one failed).
  std::uint32_t loads = 0;
  std::uint32_t currentLoad = 0;

 private:
  std::uint64_t lastFileHash_ = 0;
};

// The process-wide database over Natives.json. Refer to the class as
// `class NativeDB` where this object hides its name.
extern class NativeDB NativeDB;
