// A fast 64-bit hash of a file's bytes, to tell whether a file changed since
// something was made from it. Not for anything a stranger could want to
// forge: equal hashes only save work, they never grant anything.
#pragma once

#include <cstdint>
#include <string_view>

std::uint64_t HashContent(std::string_view bytes);

// Folds next into a running hash of a sequence of contents; order matters.
std::uint64_t ChainContentHash(std::uint64_t running, std::uint64_t next);
