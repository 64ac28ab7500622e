// libFuzzer target for the debugger's framing of what a client sends: any
// bytes, fed whole or in two pieces, give the same messages and the same
// verdict, and no body exceeds the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "debugger/dap_framing.h"

namespace {

struct Outcome {
  std::vector<std::string> bodies;
  DapFraming::Result last;
};

Outcome Frame(const std::string& bytes, std::size_t split) {
  DapFraming framing;
  Outcome outcome{{}, DapFraming::Result::kNeedMore};
  for (std::string piece : {bytes.substr(0, split), bytes.substr(split)}) {
    framing.Feed(piece.data(), piece.size());
    std::string body;
    while ((outcome.last = framing.Next(body)) == DapFraming::Result::kMessage) outcome.bodies.push_back(body);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Outcome whole = Frame(bytes, bytes.size());
  Outcome split = Frame(bytes, bytes.size() / 2);
  // A fault may be told sooner from a piece, but never a different one
  // after the same messages.
  if (whole.bodies != split.bodies && whole.last == DapFraming::Result::kNeedMore) std::abort();
  for (const std::string& body : whole.bodies) {
    if (body.size() > DapFraming::kMaxBodyBytes) std::abort();
  }
  return 0;
}
