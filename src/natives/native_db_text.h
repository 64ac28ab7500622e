// What the loader reads of Natives.json, gathered in one pass over the text
// as the JSON reader meets it, so that no document tree is built and torn
// down again. Members keep the reader's rules: the last of two equal keys
// wins, and objects come out in ascending key order.
#pragma once

#include <map>
#include <string>
#include <vector>

// A member read as text. A missing member and one that is not text are
// alike to the loader: isText is false for both.
struct TextMember {
  bool isText = false;
  std::string text;
};

// One element of a native's "params".
struct ParamEntry {
  bool isObject = false;
  TextMember type;
  TextMember name;
};

// One member of a namespace: a native under its hash key.
struct NativeEntry {
  std::string key;
  bool isObject = false;
  TextMember name;
  TextMember returnType;
  TextMember build;
  bool paramsIsArray = false;  // false too when "params" is missing
  std::vector<ParamEntry> params;
};

struct NamespaceEntry {
  bool isObject = false;
  // In ascending key order, one per key.
  std::vector<NativeEntry> natives;
};

struct DatabaseText {
  bool isObject = false;  // the whole text is one JSON object
  std::map<std::string, NamespaceEntry> namespaces;
};

// Reads text, which must be exactly one JSON value (no comments); false when
// it is not, and then nothing in file is to be used.
bool ReadDatabaseText(const std::string& text, DatabaseText& file);
