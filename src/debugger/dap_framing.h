// Splitting the byte stream of a debugger connection into its messages:
// "Content-Length: N\r\n\r\n" and N bytes of JSON. Whatever does not look like
// that, or is larger than a client ever needs, ends the connection.
#pragma once

#include <cstddef>
#include <string>

class DapFraming {
 public:
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

  enum class Result { kNeedMore, kMessage, kNotDap, kHeaderTooLarge, kBodyTooLarge };

  // Appends what the socket gave.
  void Feed(const char* data, std::size_t size) { buffer.append(data, size); }
  // The next whole message's body, or why the stream is unusable; once a
  // fault is reported the framing stays at it.
  Result Next(std::string& body);

  // What a fault means, for the connection's one warning.
  static const char* Describe(Result result);

 private:
  Result ReadHeader();

  std::string buffer;
  std::size_t bodyLength = 0;
  bool haveHeader = false;
  Result fault = Result::kNeedMore;
};
