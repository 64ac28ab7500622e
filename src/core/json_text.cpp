// The parse error comes from a SAX pass that builds nothing; the depth from a
// scan of the text, which is iterative, so a document nested a million levels
// deep is measured without recursion.
#include "core/json_text.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Accepts every event and keeps the text of the first parse error.
class ErrorCatcher : public json::json_sax_t {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    complaint = error.what();
    return false;
  }

  std::string complaint;
};

// The library prefixes its texts with an identifier such as
// "[json.exception.parse_error.101] "; the rest is for people.
std::string WithoutIdentifier(const std::string& text) {
  if (text.empty() || text[0] != '[') return text;
  std::size_t end = text.find("] ");
  return end == std::string::npos ? text : text.substr(end + 2);
}

std::string LineAndColumn(const std::string& text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

}  // namespace

std::string DescribeParseError(const std::string& text) {
  ErrorCatcher catcher;
  json::sax_parse(text, &catcher, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
  return WithoutIdentifier(catcher.complaint);
}

std::optional<std::string> FindNestingBeyond(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return LineAndColumn(text, i);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::nullopt;
}
