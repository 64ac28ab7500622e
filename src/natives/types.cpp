// The type table and the lookups over it. The table is constant data, ready
// before any code of the plugin runs.
#include "natives/types.h"

// Maps native type values and database spellings to one shared record of base, size and name. Rows
// follow the enum order shifted by one, so a value finds its row by adding 1 and a name search
// turns its row back by subtracting 1. Parsing a type string relies on that search, and
// compatibility on the base column; reordering either list alone breaks them all.
const NativeTypeInfo NativeTypes[kNativeTypeCount] = {
    {NativeType::Unknown, 0, "Unknown"},
    {NativeType::Void, 0, "void"},
    {NativeType::Void, 4, "int"},
    {NativeType::Void, 4, "float"},
    {NativeType::Int, 4, "BOOL"},
    {NativeType::Void, 1, "char"},
    {NativeType::Int, 0, "Any"},
    {NativeType::Void, 4, "Blip"},
    {NativeType::Void, 4, "Cam"},
    {NativeType::Void, 4, "Entity"},
    {NativeType::Void, 4, "FireId"},
    {NativeType::Int, 4, "Hash"},
    {NativeType::Void, 4, "Interior"},
    {NativeType::Void, 4, "ItemSet"},
    {NativeType::Entity, 4, "Object"},
    {NativeType::Entity, 4, "Ped"},
    {NativeType::Void, 4, "Pickup"},
    {NativeType::Void, 4, "Player"},
    {NativeType::Void, 4, "ScrHandle"},
    {NativeType::Void, 24, "Vector3"},
    {NativeType::Entity, 4, "Vehicle"},
    {NativeType::Void, 4, "AnimScene"},
    {NativeType::Void, 4, "PersChar"},
    {NativeType::Void, 4, "PopZone"},
    {NativeType::Void, 4, "Prompt"},
    {NativeType::Void, 4, "PropSet"},
    {NativeType::Void, 4, "Volume"},
};

const NativeTypeInfo& GetTypeInfo(NativeType type) {
  auto value = static_cast<std::int32_t>(type);
  // Volume is 25 and reads row 26, the last; 26 or -2 falls back to row 0.
  if (value < -1 || value >= kNativeTypeCount - 1) return NativeTypes[0];
  return NativeTypes[value + 1];
}

NativeType GetTypeByName(std::string_view name) {
  for (int row = 0; row < kNativeTypeCount; ++row) {
    if (name == NativeTypes[row].name) return static_cast<NativeType>(row - 1);
  }
  return NativeType::Unknown;
}

bool TypesCompatible(NativeType actual, NativeType expected) {
  // Only one step up is compared: Ped matches Entity either way round, but Ped and Vehicle, which
  // share that base, do not match.
  return actual == expected || expected == GetTypeInfo(actual).base || actual == GetTypeInfo(expected).base;
}

bool IsHandleType(NativeType type) {
  // Size cannot decide this, since Int and Hash also take 4 bytes; a new handle type must be
  // listed here.
  switch (type) {
    case NativeType::Blip: case NativeType::Cam: case NativeType::Entity: case NativeType::FireId:
    case NativeType::Interior: case NativeType::ItemSet: case NativeType::Object: case NativeType::Ped:
    case NativeType::Pickup: case NativeType::Player: case NativeType::ScrHandle: case NativeType::Vehicle:
    case NativeType::AnimScene: case NativeType::PersChar: case NativeType::PopZone: case NativeType::Prompt:
    case NativeType::PropSet: case NativeType::Volume:
      return true;
    default:
      return false;
  }
}

ParsedType ParseTypeString(std::string_view text) {
  bool isPointer = text.find('*') != std::string_view::npos;
  // Drops the last character, so the star must end the text: "const char*" becomes "const char",
  // then "char", while "char *" keeps a space and gives Unknown.
  if (isPointer) text.remove_suffix(1);
  constexpr std::string_view kConst = "const ";
  if (text.substr(0, kConst.size()) == kConst) text.remove_prefix(kConst.size());
  NativeType type = GetTypeByName(text);
  return ParsedType{type, isPointer, type != NativeType::Unknown};
}
