// Native value types: the table, name lookup, compatibility and type strings.
#include <gtest/gtest.h>

#include "natives/types.h"

namespace {

// The expected rows are written out by hand, so a changed base, size or name in the type table
// shows up here. Each row is checked in both directions: from value to row, and from name back to
// value.
TEST(NativeTypes, TableRowsByValue) {
  struct Row {
    NativeType type;
    NativeType base;
    int size;
    const char* name;
  };
  // A size is not taken over from the base: Any has base Int, whose size is 4, yet its own size is
  // 0.
  const Row rows[] = {
      {NativeType::Void, NativeType::Void, 0, "void"},    {NativeType::Int, NativeType::Void, 4, "int"},
      {NativeType::Bool, NativeType::Int, 4, "BOOL"},     {NativeType::Char, NativeType::Void, 1, "char"},
      {NativeType::Any, NativeType::Int, 0, "Any"},       {NativeType::Hash, NativeType::Int, 4, "Hash"},
      {NativeType::Ped, NativeType::Entity, 4, "Ped"},    {NativeType::Vector3, NativeType::Void, 24, "Vector3"},
      {NativeType::Vehicle, NativeType::Entity, 4, "Vehicle"}, {NativeType::Volume, NativeType::Void, 4, "Volume"},
  };
  for (const Row& row : rows) {
    const NativeTypeInfo& info = GetTypeInfo(row.type);
    EXPECT_EQ(info.base, row.base) << row.name;
    EXPECT_EQ(info.size, row.size) << row.name;
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(GetTypeByName(row.name), row.type) << row.name;
  }
  // The numbers themselves are pinned, so an enumerator inserted or removed before one of these
  // fails here even when the table moves along with it.
  EXPECT_EQ(static_cast<int>(NativeType::Vector3), 18);
  EXPECT_EQ(static_cast<int>(NativeType::Volume), 25);
}

TEST(NativeTypes, ValuesOutsideTheTableGiveUnknown) {
  // 26 is the first value past Volume, which is 25. GetTypeInfo returns a reference, so an
  // out-of-range value must still yield a whole row: the name "Unknown", base Unknown and size 0.
  for (int value : {26, -2, 1000}) {
    const NativeTypeInfo& info = GetTypeInfo(static_cast<NativeType>(value));
    EXPECT_STREQ(info.name, "Unknown") << value;
    EXPECT_EQ(info.base, NativeType::Unknown);
    EXPECT_EQ(info.size, 0);
  }
  // Names match exactly, in case and in length: "int " with its trailing space is not "int".
  // Looking up "Unknown" gives the same result as a failed lookup, so a caller cannot tell the two
  // apart.
  for (const char* name : {"vector3", "Unknown", "", "int "}) {
    EXPECT_EQ(GetTypeByName(name), NativeType::Unknown) << name;
  }
}

TEST(NativeTypes, Compatibility) {
  struct Case {
    NativeType actual, expected;
    bool compatible;
  };
  // The cases fit a rule of one step: the types are equal, or one is the direct base of the other,
  // in either direction. Ped and Vehicle only share the base Entity, and Bool reaches Void by way
  // of Int, two steps, so both pairs are refused.
  const Case cases[] = {
      {NativeType::Ped, NativeType::Entity, true},     {NativeType::Entity, NativeType::Vehicle, true},
      {NativeType::Hash, NativeType::Int, true},       {NativeType::Int, NativeType::Any, true},
      {NativeType::Ped, NativeType::Vehicle, false},   {NativeType::Hash, NativeType::Any, false},
      {NativeType::Float, NativeType::Int, false},     {NativeType::Float, NativeType::Void, true},
      {NativeType::Void, NativeType::Cam, true},       {NativeType::Ped, NativeType::Ped, true},
      {NativeType::Bool, NativeType::Void, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypesCompatible(c.actual, c.expected), c.compatible)
        << GetTypeInfo(c.actual).name << " for " << GetTypeInfo(c.expected).name;
  }
}

TEST(NativeTypes, TypeStrings) {
  struct Case {
    const char* text;
    NativeType type;
    bool isPointer;
    bool ok;
  };
  // A leading "const " is dropped and one trailing star is taken off; the rest must be an exact
  // type name. "char**" leaves "char*" and "Entity *" leaves "Entity " with a space, so both fail.
  const Case cases[] = {
      {"int", NativeType::Int, false, true},        {"Entity*", NativeType::Entity, true, true},
      {"Vector3*", NativeType::Vector3, true, true}, {"Any*", NativeType::Any, true, true},
      {"const char*", NativeType::Char, true, true}, {"const int", NativeType::Int, false, true},
      {"char**", NativeType::Unknown, true, false},  {"Entity *", NativeType::Unknown, true, false},
      {"entity", NativeType::Unknown, false, false}, {"Unknown", NativeType::Unknown, false, false},
      {"*", NativeType::Unknown, true, false},       {"", NativeType::Unknown, false, false},
      {"*int", NativeType::Unknown, true, false},
  };
  for (const Case& c : cases) {
    ParsedType parsed = ParseTypeString(c.text);
    EXPECT_EQ(parsed.ok, c.ok) << '"' << c.text << '"';
    EXPECT_EQ(parsed.type, c.type) << '"' << c.text << '"';
    // The pointer flag is checked for failed parses too: "*int" is refused but still reports its
    // star, so the flag means nothing without ok.
    EXPECT_EQ(parsed.isPointer, c.isPointer) << '"' << c.text << '"';
  }
}

TEST(NativeTypes, HandleTypes) {
  int handles = 0;
  // Each true adds one to the count over the values -1 to 25. The total notices a type that gains
  // or loses handle status without every handle type being listed.
  for (int value = -1; value < 26; ++value) handles += IsHandleType(static_cast<NativeType>(value));
  EXPECT_EQ(handles, 18);
  EXPECT_TRUE(IsHandleType(NativeType::Ped));
  EXPECT_FALSE(IsHandleType(NativeType::Vector3));
  EXPECT_FALSE(IsHandleType(NativeType::Hash));
}

}  // namespace
