// Reading the numbers that Natives.json writes as text: hash keys in base 16
// and build numbers in base 10, the way strtoull reads them, but reporting
// a text without digits or a value that does not fit instead of clamping.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Leading white space is skipped and a "0x" or "0X" prefix accepted; reading
// stops at the first character that is not a hexadecimal digit. Empty when no
// digit was read or the value needs more than 64 bits.
std::optional<std::uint64_t> ReadHexUInt64(std::string_view text);

// Leading white space is skipped; reading stops at the first character that is
// not a decimal digit. Empty when no digit was read or the value needs more
// than 32 bits.
std::optional<std::uint32_t> ReadDecimalUInt32(std::string_view text);
