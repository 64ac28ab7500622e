// Turns fuzzer input into a short Lua program over the module native: each
// operation is built from a vocabulary of value makers and uses of them, runs
// in its own pcall, and keeps its result in one of a few slots for later ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The program's text; the same bytes always give the same program.
std::string WriteLuaProgram(const std::uint8_t* data, std::size_t size);

// Globals the program expects besides native, the namespaces and ffi:
// fz_far(value) gives an index that stays inside the harness memory for a
// pointer object of unknown extent and the largest 32-bit index otherwise.
