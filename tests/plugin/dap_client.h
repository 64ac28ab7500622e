// A small client of the debugger's protocol over a real socket, for the
// tests that drive tarvik-host --debug: raw bytes for the bad-input cases,
// requests and their responses for the rest.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class GameFolder;

// Waits (at most timeoutMs) for Tarvik/Debugger/session.json and reads it.
bool ReadSession(const GameFolder& game, int& port, std::string& token, int timeoutMs = 10000);

class DapClient {
 public:
  ~DapClient();
  bool Connect(int port);
  void SendRaw(const std::string& bytes);
  void SendRequest(const std::string& command, nlohmann::json arguments = nlohmann::json::object());
  // The response to the last request, or a null value after timeoutMs.
  nlohmann::json Request(const std::string& command, nlohmann::json arguments = nlohmann::json::object(),
                         int timeoutMs = 5000);
  // The next event of that name (events read meanwhile are kept), or null.
  nlohmann::json WaitEvent(const std::string& name, int timeoutMs = 5000);
  // Every event of that name received so far, taken out.
  std::vector<nlohmann::json> TakeEvents(const std::string& name);
  // True when the server closes the connection within timeoutMs.
  bool ClosedWithin(int timeoutMs);
  // Initialize and attach with the token; the attach response's success.
  bool Attach(const std::string& token, const std::vector<std::string>& scripts = {});

 private:
  // Reads one message; false on timeout or a closed connection.
  bool Read(nlohmann::json& message, int timeoutMs);
  int socket_ = -1;
  int seq_ = 0;
  std::string buffer_;
  std::vector<nlohmann::json> events_;
};
