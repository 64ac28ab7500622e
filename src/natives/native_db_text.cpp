// The one pass over Natives.json: a handler of the JSON reader's events that
// follows where in the file it is (the top object, a namespace, a native, its
// params, one param) and keeps the members the loader reads; everything else
// is only checked for syntax by the reader and skipped.
#include "natives/native_db_text.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// The kinds of container the reader can be inside.
enum class Place { kTop, kNamespace, kNative, kParams, kParam, kSkipped };

// A value's kind as far as the loader cares.
enum class Kind { kText, kObject, kArray, kOther };

class DatabaseHandler : public nlohmann::json_sax<json> {
 public:
  explicit DatabaseHandler(DatabaseText& file) : file_(file) {}

  bool null() override { return Value(Kind::kOther, nullptr); }
  bool boolean(bool) override { return Value(Kind::kOther, nullptr); }
  bool number_integer(number_integer_t) override { return Value(Kind::kOther, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return Value(Kind::kOther, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return Value(Kind::kOther, nullptr); }
  bool string(string_t& text) override { return Value(Kind::kText, &text); }
  bool binary(binary_t&) override { return Value(Kind::kOther, nullptr); }
  bool start_object(std::size_t) override { return Value(Kind::kObject, nullptr); }
  bool start_array(std::size_t) override { return Value(Kind::kArray, nullptr); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value where the reader is now; a container also opens a place.
  bool Value(Kind kind, string_t* text) {
    Place opened = places_.empty() ? TopValue(kind) : MemberValue(places_.back(), kind, text);
    if (kind == Kind::kObject || kind == Kind::kArray) places_.push_back(opened);
    return true;
  }

  bool Close() {
    places_.pop_back();
    return true;
  }

  Place TopValue(Kind kind) {
    file_.isObject = kind == Kind::kObject;
    return file_.isObject ? Place::kTop : Place::kSkipped;
  }

  Place MemberValue(Place place, Kind kind, string_t* text) {
    switch (place) {
      case Place::kTop: return NamespaceValue(kind);
      case Place::kNamespace: return NativeValue(kind);
      case Place::kNative: return FieldValue(kind, text);
      case Place::kParams: return ParamValue(kind);
      case Place::kParam: return ParamFieldValue(kind, text);
      case Place::kSkipped: break;
    }
    return Place::kSkipped;
  }

  // A later member of the same name replaces the earlier one.
  Place NamespaceValue(Kind kind) {
    space_ = &file_.namespaces[key_];
    *space_ = NamespaceEntry{};
    space_->isObject = kind == Kind::kObject;
    return space_->isObject ? Place::kNamespace : Place::kSkipped;
  }

  Place NativeValue(Kind kind) {
    space_->natives.emplace_back();
    NativeEntry& native = space_->natives.back();
    native.key = key_;
    native.isObject = kind == Kind::kObject;
    return native.isObject ? Place::kNative : Place::kSkipped;
  }

  Place FieldValue(Kind kind, string_t* text) {
    NativeEntry& native = space_->natives.back();
    if (key_ == "params") {
      native.paramsIsArray = kind == Kind::kArray;
      native.params.clear();
      return native.paramsIsArray ? Place::kParams : Place::kSkipped;
    }
    TextMember* member = key_ == "name" ? &native.name
                         : key_ == "return_type" ? &native.returnType
                         : key_ == "build" ? &native.build
                                           : nullptr;
    if (member != nullptr) Keep(*member, kind, text);
    return Place::kSkipped;
  }

  Place ParamValue(Kind kind) {
    std::vector<ParamEntry>& params = space_->natives.back().params;
    params.emplace_back();
    params.back().isObject = kind == Kind::kObject;
    return params.back().isObject ? Place::kParam : Place::kSkipped;
  }

  Place ParamFieldValue(Kind kind, string_t* text) {
    ParamEntry& param = space_->natives.back().params.back();
    TextMember* member = key_ == "type" ? &param.type : key_ == "name" ? &param.name : nullptr;
    if (member != nullptr) Keep(*member, kind, text);
    return Place::kSkipped;
  }

  static void Keep(TextMember& member, Kind kind, string_t* text) {
    member.isText = kind == Kind::kText;
    member.text = member.isText ? std::move(*text) : std::string();
  }

  DatabaseText& file_;
  std::vector<Place> places_;
  std::string key_;
  NamespaceEntry* space_ = nullptr;
};

// Sorts by key and keeps the last of equal keys, as a map filled in text
// order would.
void OrderNatives(std::vector<NativeEntry>& natives) {
  std::stable_sort(natives.begin(), natives.end(),
                   [](const NativeEntry& a, const NativeEntry& b) { return a.key < b.key; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < natives.size(); ++i) {
    bool replacedLater = i + 1 < natives.size() && natives[i + 1].key == natives[i].key;
    if (replacedLater) continue;
    if (kept != i) natives[kept] = std::move(natives[i]);
    ++kept;
  }
  natives.resize(kept);
}

}  // namespace

bool ReadDatabaseText(const std::string& text, DatabaseText& file) {
  DatabaseHandler handler(file);
  if (!json::sax_parse(text, &handler, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false)) {
    return false;
  }
  for (auto& space : file.namespaces) OrderNatives(space.second.natives);
  return true;
}
