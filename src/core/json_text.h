// Telling why a JSON text from outside is unusable: the parser's complaint
// with its position, and nesting deeper than the plugin ever writes back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The JSON library's own complaint about text, with line and column
// ("parse error at line 1, column 19: syntax error ..."); empty when text parses.
std::string DescribeParseError(const std::string& text);

// For text that parses: where an object or array opens deeper than limit
// levels ("line 3, column 70"), or nothing when the text stays within it.
std::optional<std::string> FindNestingBeyond(const std::string& text, int limit);
