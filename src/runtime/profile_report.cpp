// Gathering samples and writing them out as a plain text report.
#include "runtime/profile_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct StateName {
  char state;
  const char* name;
};

const StateName kStateNames[] = {
    {'I', "interpreted code"}, {'N', "compiled code"},     {'C', "C code"},
    {'G', "garbage collector"}, {'J', "JIT compiler"},
};

double Share(std::uint64_t part, std::uint64_t total) {
  return total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(total);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// The file part of "file:line".
std::string FileOf(const std::string& function) { return function.substr(0, function.rfind(':')); }

std::pair<int, std::uint64_t> HottestLine(const FunctionSamples& function) {
  std::pair<int, std::uint64_t> hottest{0, 0};
  for (const auto& line : function.lines) {
    if (line.second > hottest.second) hottest = line;
  }
  return hottest;
}

std::string TopFunctions(const ProfileSamples& samples) {
  std::vector<const std::pair<const std::string, FunctionSamples>*> ranked;
  for (const auto& function : samples.functions) ranked.push_back(&function);
  // Most samples first; equal counts in name order, so the report is stable.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto* a, const auto* b) { return a->second.samples > b->second.samples; });
  if (ranked.size() > kProfileTopFunctions) ranked.resize(kProfileTopFunctions);
  std::string text = "Functions with the most samples (share, function, hottest line and its share):\n";
  if (ranked.empty()) text += "  none\n";
  int rank = 1;
  for (const auto* function : ranked) {
    auto hottest = HottestLine(function->second);
    std::string line = FileOf(function->first) + ":" + std::to_string(hottest.first);
    text += Format("%3d. %5.1f%%  %s  hottest line %s (%.1f%%)\n", rank++, Share(function->second.samples, samples.total),
                   function->first.c_str(), line.c_str(), Share(hottest.second, samples.total));
  }
  return text;
}

std::string States(const ProfileSamples& samples) {
  std::string text = "Where the samples fell:\n";
  for (const StateName& state : kStateNames) {
    auto found = samples.states.find(state.state);
    std::uint64_t count = found == samples.states.end() ? 0 : found->second;
    text += Format("  %-18s %5.1f%%\n", state.name, Share(count, samples.total));
  }
  return text;
}

std::string Frames(const ProfileSamples& samples, const std::string& scriptFile) {
  if (samples.frames == 0) return "Frame time of " + scriptFile + ": no frames (the script did not tick)\n";
  return Format("Frame time of %s: mean %.3f ms, worst %.3f ms (%llu frames)\n", scriptFile.c_str(),
                samples.frameMsTotal / static_cast<double>(samples.frames), samples.worstFrameMs,
                static_cast<unsigned long long>(samples.frames));
}

}  // namespace

void ProfileSamples::Add(const std::string& function, int line, char state, std::uint64_t count) {
  FunctionSamples& entry = functions[function];
  entry.samples += count;
  entry.lines[line] += count;
  states[state] += count;
  total += count;
}

void ProfileSamples::AddFrame(double ms) {
  ++frames;
  frameMsTotal += ms;
  worstFrameMs = std::max(worstFrameMs, ms);
}

std::string FormatProfile(const ProfileSamples& samples, const std::string& scriptFile, double seconds) {
  std::string text = Format("Profile of %s: %.1f s of game time, sampled every 1 ms\n",
                            scriptFile.c_str(), seconds);
  text += Format("Samples: %llu\n\n", static_cast<unsigned long long>(samples.total));
  text += TopFunctions(samples) + "\n" + States(samples) + "\n" + Frames(samples, scriptFile);
  return text;
}
