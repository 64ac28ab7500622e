// What a native's name stands for beyond today's database: a hash name
// (_0x followed by the 16 hex digits of the hash), an old name kept in
// NativeNames.json, or nothing, in which case the error names the closest
// natives. All of it runs only when a name misses the database, once per
// state and name; the call that follows is bound like any other.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "natives/native_db.h"

// What a name that the namespace does not hold stands for.
struct MissingName {
  const NativeMethod* method = nullptr;  // null: it names no native
  // For an old name: where the native is now.
  bool renamed = false;
  std::string space;
  std::string name;
};

// The hash of a hash name ("_0x4EDE34FBADD967A6", either case), or 0.
std::uint64_t HashOfName(std::string_view name);

// A hash name of a native in the namespace, or an old name of a native the
// database holds today.
MissingName ResolveMissingName(const class NativeDB& db, std::string_view space, std::string_view name);

// Why (space, name) names nothing, after "is not a native": where the name
// is in another namespace, "it is in PED"; otherwise the closest names of
// the namespace, today's and old ones ("did you mean PLAYER.GET_PLAYER_PED?"),
// and for a name the database had before, when it was removed. "" when
// there is nothing to say.
std::string ExplainUnknownNative(const class NativeDB& db, std::string_view space, std::string_view name);
// The whole message: "PLAYER.X is not a native; did you mean PLAYER.Y?".
std::string DescribeUnknownNative(const class NativeDB& db, std::string_view space, std::string_view name);

// An old name of the namespace and the native it stands for today.
struct OldNameAlias {
  std::string oldName;
  std::string space;  // where the native is now
  std::string name;
  const NativeMethod* method = nullptr;
};
// The old names of every namespace of db whose natives db still holds, by
// the namespace of the old name.
std::map<std::string, std::vector<OldNameAlias>> OldNameAliases(const class NativeDB& db);

// The message of a call the running game cannot take, a native added by a
// later game build than the game's: "PLAYER.X needs game build 1491 or
// later; this game is 1436.31"; "" when it may be called, as when the
// game's build is unknown.
std::string GameBuildRefusal(std::string_view space, std::string_view name, const NativeMethod& method);
