// What a script's profile gathers, and the text of its file: the 20 functions
// with the most samples (where each is defined, its hottest line, their
// shares), the shares of the VM's states and the script's frame times.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct FunctionSamples {
  std::uint64_t samples = 0;
  std::map<int, std::uint64_t> lines;  // current line -> samples
};

struct ProfileSamples {
  // "file:line" where the function is defined -> its samples. The file is
  // the chunk's short name, as error messages give it.
  std::map<std::string, FunctionSamples> functions;
  std::uint64_t total = 0;
  // By the VM's state when the sample was taken: 'I' interpreted, 'N'
  // compiled, 'C' C code, 'G' collector, 'J' JIT compiler.
  std::map<char, std::uint64_t> states;
  std::uint64_t frames = 0;
  double frameMsTotal = 0;
  double worstFrameMs = 0;

  // Counts samples taken at line of the function defined at function.
  void Add(const std::string& function, int line, char state, std::uint64_t count);
  void AddFrame(double ms);
};

constexpr int kProfileTopFunctions = 20;

// The profile file's text; seconds is the game time it covers.
std::string FormatProfile(const ProfileSamples& samples, const std::string& scriptFile, double seconds);
