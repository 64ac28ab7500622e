// The debugger's framing: whole messages out of any split of the stream,
// and every stream that is not the protocol, or too large, told at once.
#include <gtest/gtest.h>

#include <string>

#include "debugger/dap_framing.h"

namespace {

using Result = DapFraming::Result;

// The length counts the bytes of the body, and an empty body gives "Content-Length: 0" and the
// blank line with nothing after it.
std::string Framed(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

TEST(DapFramingTest, MessagesComeWholeWhateverTheSplit) {
  // The second message is spelled by hand: a lower-case field name, no blank after the colon and a
  // second field, all of which must be accepted. The last one has an empty body, so it is complete
  // as soon as its header ends.
  std::string stream = Framed(R"({"seq":1})") + "content-length:3\r\nContent-Type: application/json\r\n\r\n{ }" +
                       Framed("");
  // A piece of one byte cuts inside every "\r\n" and every number; a piece of the whole stream
  // delivers three messages in a single Feed.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    SCOPED_TRACE(piece);
    DapFraming framing;
    std::vector<std::string> bodies;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      framing.Feed(stream.data() + at, std::min(piece, stream.size() - at));
      // One Feed can complete several messages, so Next is called until it has no whole one left.
      std::string body;
      while (framing.Next(body) == Result::kMessage) bodies.push_back(body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"seq":1})", "{ }", ""}));
  }
}

TEST(DapFramingTest, StreamsThatAreNotTheProtocolAreToldEarly) {
  struct Case {
    const char* name;
    std::string bytes;
    Result result;
  };
  // 16777217 is 16 * 1024 * 1024 + 1, one byte over the bound. The garbage gets its length 3
  // explicitly, as a string built from the literal alone would end at the first zero byte.
  const Case cases[] = {
      {"an HTTP request line", "GET / HTTP/1.1\r\n", Result::kNotDap},
      {"its first bytes alone", "GET /", Result::kNotDap},
      {"binary garbage", std::string("\x00\x01\x02", 3), Result::kNotDap},
      {"an unknown field", "Content-Length: 2\r\nX-Other: 1\r\n\r\n{}", Result::kNotDap},
      {"no length", "Content-Type: a\r\n\r\n", Result::kNotDap},
      {"a length that is not a number", "Content-Length: 12a\r\n\r\n", Result::kNotDap},
      {"a negative length", "Content-Length: -1\r\n\r\n", Result::kNotDap},
      {"a body over 16 MB", "Content-Length: 16777217\r\n\r\n", Result::kBodyTooLarge},
      {"a length past 64 bits", "Content-Length: 999999999999999999999999\r\n", Result::kBodyTooLarge},
      {"a header over 64 KB without its end", "Content-Type: " + std::string(65 * 1024, 'a'), Result::kHeaderTooLarge},
      {"a header over 64 KB with its end",
       "Content-Type: " + std::string(65 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\n{}", Result::kHeaderTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DapFraming framing;
    framing.Feed(c.bytes.data(), c.bytes.size());
    std::string body;
    EXPECT_EQ(framing.Next(body), c.result);
    // Once broken, it stays broken, whatever follows.
    std::string good = Framed("{}");
    framing.Feed(good.data(), good.size());
    EXPECT_EQ(framing.Next(body), c.result);
  }
}

TEST(DapFramingTest, TheLargestAllowedBodyPasses) {
  DapFraming framing;
  std::string header = "Content-Length: " + std::to_string(DapFraming::kMaxBodyBytes) + "\r\n\r\n";
  framing.Feed(header.data(), header.size());
  std::string body;
  // The header alone is accepted but gives no message yet; the body then arrives in a second Feed.
  EXPECT_EQ(framing.Next(body), Result::kNeedMore);
  std::string payload(DapFraming::kMaxBodyBytes, 'x');
  framing.Feed(payload.data(), payload.size());
  EXPECT_EQ(framing.Next(body), Result::kMessage);
  EXPECT_EQ(body.size(), DapFraming::kMaxBodyBytes);
}

}  // namespace
