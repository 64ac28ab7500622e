// A scripted HTTP(S) server on 127.0.0.1 for the update tests: a small Python
// http.server started on a free port, answering each path as the test says
// and recording every request it receives.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the reply stops after stallAfter bytes of the body (before the
  // status line when negative) and the connection idles this many seconds.
  int stallSeconds = 0;
  int stallAfter = -1;
  // When set, the body goes out one byte at a time, this many seconds apart.
  double trickleSeconds = 0;
  // When set, the whole reply waits this many seconds before its status line.
  double delaySeconds = 0;
};

struct RecordedRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of the first header with this name (any case); empty when none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class LocalServer {
 public:
  enum class Scheme { kHttp, kHttps };
  explicit LocalServer(Scheme scheme = Scheme::kHttp);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // False when the server did not come up; Log() tells why.
  bool Started() const { return port_ > 0; }
  std::string Url(const std::string& path) const;
  // Replaces the reply for path; the server reads it for each request.
  void Reply(const std::string& path, const ScriptedReply& reply);
  std::vector<RecordedRequest> Requests() const;
  std::string Log() const;

  // A loopback port with nothing listening on it, for refused connections.
  static int UnusedPort();

 private:
  void WriteReplies() const;

  Scheme scheme_;
  std::string folder_;
  int pid_ = -1;
  int port_ = 0;
  std::vector<std::pair<std::string, ScriptedReply>> replies_;
};
