// The native value types: the closed set of 27 types that the native database
// declares for parameters and results, with their base types and sizes.
#pragma once

#include <cstdint>
#include <string_view>

enum class NativeType : std::int32_t {
  Unknown = -1,
  Void = 0,
  Int,
  Float,
  Bool,
  Char,
  Any,
  Blip,
  Cam,
  Entity,
  FireId,
  Hash,
  Interior,
  ItemSet,
  Object,
  Ped,
  Pickup,
  Player,
  ScrHandle,
  Vector3,
  Vehicle,
  AnimScene,
  PersChar,
  PopZone,
  Prompt,
  PropSet,
  Volume,
};

struct NativeTypeInfo {
  NativeType base;    // the type this one is a kind of; Void (0) for none
  std::int32_t size;  // bytes per element in an object's own storage
  const char* name;   // as written in the database and shown to scripts
};

constexpr int kNativeTypeCount = 27;
// Indexed by type value + 1, so that Unknown (-1) is the first row.
extern const NativeTypeInfo NativeTypes[kNativeTypeCount];

// The record of a type; any value outside the table gives Unknown's record.
const NativeTypeInfo& GetTypeInfo(NativeType type);
// The type named exactly so (case-sensitive), or Unknown (-1) when none is.
NativeType GetTypeByName(std::string_view name);
// True when actual may stand for expected: equal, or one is the other's base.
bool TypesCompatible(NativeType actual, NativeType expected);
// The game's 32-bit handle types (Blip, Cam, Entity, ..., Volume).
bool IsHandleType(NativeType type);

struct ParsedType {
  NativeType type;
  bool isPointer;
  bool ok;
};
// A database type string such as "Entity", "const char*" or "Vector3*".
ParsedType ParseTypeString(std::string_view text);
