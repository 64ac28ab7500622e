// DapClient (dap_client.h).
#include "dap_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "game_folder.h"

namespace {
using Clock = std::chrono::steady_clock;
// Clamped at 0 because poll takes a negative timeout as waiting without limit. Fractions are cut
// off, so 0.9 ms left counts as 0.
int LeftMs(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

// Looks every 20 ms until the deadline. A file caught half written parses to a discarded value
// instead of throwing, fails the object test and is read again on the next turn. port and token
// are set together and stay untouched when the result is false.
bool ReadSession(const GameFolder& game, int& port, std::string& token, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (game.Exists("Tarvik/Debugger/session.json")) {
      nlohmann::json session = nlohmann::json::parse(game.Read("Tarvik/Debugger/session.json"), nullptr, false);
      if (session.is_object() && session["port"].is_number_integer() && session["token"].is_string()) {
        port = session["port"];
        token = session["token"];
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

DapClient::~DapClient() {
  if (socket_ >= 0) close(socket_);
}

// Connects to the loopback address, with port and address in network byte order. On failure the
// descriptor stays in socket_ for the destructor to close.
bool DapClient::Connect(int port) {
  socket_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// send may accept just a part of the bytes, so the loop goes on from where it stopped.
// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the test program. An error is not reported here; it shows when a later read fails.
void DapClient::SendRaw(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// seq_ is raised before use, so the first request has number 1 and seq_ then names the latest
// request, which Request relies on. The length counts the bytes of the dumped body.
void DapClient::SendRequest(const std::string& command, nlohmann::json arguments) {
  nlohmann::json request = {{"seq", ++seq_}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
  std::string body = request.dump();
  SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// buffer_ carries over between calls: it may hold part of a message or several at once. Buffered
// messages are served before the socket is touched, so even a timeout of 0 returns what has
// already arrived, and a timeout in mid-message loses nothing.
bool DapClient::Read(nlohmann::json& message, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::size_t header = buffer_.find("\r\n\r\n");
    if (header != std::string::npos) {
      // The substring reaches past the number, but stoul skips the leading space and stops at the
      // first non-digit. With "Content-Length: 42" the colon is at 14 and header is 18, so the
      // message is complete at 18 + 4 + 42 = 64 bytes.
      std::size_t length = std::stoul(buffer_.substr(buffer_.find(':') + 1, header));
      if (buffer_.size() >= header + 4 + length) {
        message = nlohmann::json::parse(buffer_.substr(header + 4, length));
        buffer_.erase(0, header + 4 + length);
        return true;
      }
    }
    pollfd watched = {socket_, POLLIN, 0};
    if (poll(&watched, 1, LeftMs(end)) <= 0) return false;
    char chunk[65536];
    ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

// One deadline covers all messages read on the way. Events that arrive before the response are
// kept for WaitEvent and TakeEvents, while responses to other requests are dropped.
nlohmann::json DapClient::Request(const std::string& command, nlohmann::json arguments, int timeoutMs) {
  SendRequest(command, std::move(arguments));
  int wanted = seq_;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  nlohmann::json message;
  while (Read(message, LeftMs(end))) {
    if (message["type"] == "response" && message["request_seq"] == wanted) return message;
    if (message["type"] == "event") events_.push_back(message);
  }
  return nullptr;
}

// Searches the kept events first, oldest first, so an event that came in during an earlier Request
// is still found. Responses read while waiting are dropped.
nlohmann::json DapClient::WaitEvent(const std::string& name, int timeoutMs) {
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if ((*it)["event"] == name) {
      // Copied before the erase, which invalidates the iterator.
      nlohmann::json event = *it;
      events_.erase(it);
      return event;
    }
  }
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  nlohmann::json message;
  while (Read(message, LeftMs(end))) {
    if (message["type"] == "event" && message["event"] == name) return message;
    if (message["type"] == "event") events_.push_back(message);
  }
  return nullptr;
}

// First moves everything already received into events_ without waiting, then takes out the matches
// in order of arrival; the other events stay.
std::vector<nlohmann::json> DapClient::TakeEvents(const std::string& name) {
  nlohmann::json message;
  while (Read(message, 0)) {
    if (message["type"] == "event") events_.push_back(message);
  }
  std::vector<nlohmann::json> taken;
  for (auto it = events_.begin(); it != events_.end();) {
    if ((*it)["event"] == name) {
      taken.push_back(*it);
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

// Reads past buffer_ and throws the bytes away, so messages arriving now are lost to Read. Both an
// orderly end, where recv gives 0, and an error such as a reset count as closed.
bool DapClient::ClosedWithin(int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd watched = {socket_, POLLIN, 0};
    if (poll(&watched, 1, LeftMs(end)) <= 0) return false;
    char chunk[4096];
    ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) return true;
  }
}

// Sends attach after a successful initialize. Events received between the two stay in events_, and
// the scripts argument is left out when the list is empty.
bool DapClient::Attach(const std::string& token, const std::vector<std::string>& scripts) {
  nlohmann::json initialized = Request("initialize", {{"adapterID", "tarvik"}});
  if (initialized.is_null() || initialized["success"] != true) return false;
  nlohmann::json arguments = {{"token", token}};
  if (!scripts.empty()) arguments["scripts"] = scripts;
  nlohmann::json attached = Request("attach", arguments);
  return !attached.is_null() && attached["success"] == true;
}
