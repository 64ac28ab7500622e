// DebugServer (debug_server.h).
#include "debugger/debug_server.h"

#include <utility>

#include "core/logging.h"

namespace {

// How long the thread sleeps at most between looks at its stop flag and at
// what the script thread queued.
constexpr int kIdleWaitMs = 50;
constexpr int kAttachedWaitMs = 2;
// A client that reads nothing while output piles up is let go.
constexpr std::size_t kMaxOutboundBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxCommandLength = 64;
constexpr std::size_t kTokenLength = 32;

// Compares all of the token whatever the first difference.
bool SameToken(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

// A request as the protocol shapes it; anything else is not let through.
bool IsRequest(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  auto type = message.find("type");
  auto seq = message.find("seq");
  auto command = message.find("command");
  if (type == message.end() || !type->is_string() || *type != "request") return false;
  if (seq == message.end() || !seq->is_number_integer()) return false;
  if (command == message.end() || !command->is_string()) return false;
  if (command->get_ref<const std::string&>().size() > kMaxCommandLength) return false;
  auto arguments = message.find("arguments");
  return arguments == message.end() || arguments->is_object();
}

std::string Framed(const std::string& json) {
  return "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json;
}

}  // namespace

bool DebugServer::Start(std::uint16_t wantedPort, const std::string& sessionToken) {
  if (running) return true;
  if (!debug_socket::StartUp()) {
    LOG(WARNING) << "Debugger: sockets are unavailable; no debugger server";
    return false;
  }
  listener = debug_socket::Listen(wantedPort);
  if (listener == debug_socket::kNone) {
    LOG(WARNING) << "Debugger: port " << wantedPort << " on 127.0.0.1 is in use or not allowed; no debugger server";
    return false;
  }
  port = wantedPort;
  token = sessionToken;
  stopping = false;
  if (!thread.Start(Serve, this)) {
    debug_socket::Close(listener);
    listener = debug_socket::kNone;
    LOG(WARNING) << "Debugger: no thread for the server; no debugger server";
    return false;
  }
  running = true;
  LOG(INFO) << "Debugger listening on 127.0.0.1:" << port;
  return true;
}

void DebugServer::Stop() {
  if (!running) return;
  // The ended thread may have held the lock: nothing of it is touched.
  if (abandoned) {
    running = false;
    return;
  }
  {
    PluginLocked held(lock);
    stopping = true;
  }
  // The thread looks at the flag at least every kIdleWaitMs.
  bool ended = thread.Join(1000);
  running = false;
  if (!ended) return;
  debug_socket::Close(connection);
  debug_socket::Close(listener);
  connection = listener = debug_socket::kNone;
}

void DebugServer::TakeInbound(std::vector<DebugInbound>& into) {
  into.clear();
  PluginLocked held(lock);
  into.swap(inbound);
}

void DebugServer::Send(const std::string& json) {
  PluginLocked held(lock);
  if (stage == Stage::kNoClient || overflowed) return;
  // A client that reads nothing while output piles up is let go, rather
  // than handed a stream with messages missing.
  if (outbound.size() > kMaxOutboundBytes) {
    overflowed = true;
    return;
  }
  outbound += Framed(json);
}

void DebugServer::Push(DebugInbound message) {
  PluginLocked held(lock);
  inbound.push_back(std::move(message));
}

void DebugServer::Serve(void* self) {
  try {
    static_cast<DebugServer*>(self)->ServeLoop();
  } catch (...) {
    // Out of memory in the thread: the server ends, the game goes on.
  }
}

void DebugServer::ServeLoop() {
  for (;;) {
    bool wantWrite = !writing.empty();
    bool listenerReady = false;
    bool connectionReady = false;
    debug_socket::Wait(listener, connection, wantWrite, stage == Stage::kAttached ? kAttachedWaitMs : kIdleWaitMs,
                       listenerReady, connectionReady);
    bool tooSlow = false;
    {
      PluginLocked held(lock);
      if (writing.empty()) writing.swap(outbound);
      else if (stopping) writing += outbound;
      if (stopping) break;
      tooSlow = overflowed;
    }
    if (tooSlow && connection != debug_socket::kNone) Drop("read too little of what it was sent");
    if (listenerReady) AcceptWaiting();
    if (connection == debug_socket::kNone) continue;
    if (connectionReady && !ReadConnection()) continue;
    if (!WriteConnection()) Drop(nullptr);
  }
  // A last goodbye (the "terminated" event) goes out if the socket takes it.
  if (connection != debug_socket::kNone && !writing.empty()) {
    debug_socket::Send(connection, writing.data(), writing.size());
  }
}

// One client at a time: a second one is refused at once, the first goes on.
void DebugServer::AcceptWaiting() {
  debug_socket::Handle waiting = debug_socket::Accept(listener);
  if (waiting == debug_socket::kNone) return;
  if (connection != debug_socket::kNone) {
    debug_socket::Close(waiting);
    LOG(WARNING) << "Debugger: a second client was refused while one is connected";
    return;
  }
  connection = waiting;
  framing = DapFraming();
  writing.clear();
  PluginLocked held(lock);
  outbound.clear();
  stage = Stage::kExpectInitialize;
}

bool DebugServer::ReadConnection() {
  char chunk[16 * 1024];
  for (int reads = 0; reads < 64; ++reads) {
    long got = debug_socket::Receive(connection, chunk, sizeof chunk);
    if (got < 0) {
      Drop(nullptr);
      return false;
    }
    if (got == 0) break;
    framing.Feed(chunk, static_cast<std::size_t>(got));
    std::string body;
    for (;;) {
      DapFraming::Result result = framing.Next(body);
      if (result == DapFraming::Result::kNeedMore) break;
      if (result != DapFraming::Result::kMessage) {
        Drop(DapFraming::Describe(result));
        return false;
      }
      nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
      if (message.is_discarded() || !IsRequest(message)) {
        Drop("sent a message that is not a well-formed request");
        return false;
      }
      if (!Admit(message)) return false;
    }
    if (static_cast<std::size_t>(got) < sizeof chunk) break;
  }
  return true;
}

// The handshake: initialize first, then attach with the session's token;
// after it every request goes to the script thread.
bool DebugServer::Admit(nlohmann::json& message) {
  const std::string& command = message["command"].get_ref<const std::string&>();
  if (stage == Stage::kExpectInitialize) {
    if (command != "initialize") {
      Drop("did not start with initialize");
      return false;
    }
    PluginLocked held(lock);
    stage = Stage::kExpectAttach;
  } else if (stage == Stage::kExpectAttach) {
    if (command != "attach") {
      Drop("did not attach after initialize");
      return false;
    }
    const nlohmann::json* given = nullptr;
    auto arguments = message.find("arguments");
    if (arguments != message.end()) {
      auto found = arguments->find("token");
      if (found != arguments->end() && found->is_string()) given = &*found;
    }
    if (given == nullptr || given->get_ref<const std::string&>().size() != kTokenLength ||
        !SameToken(given->get_ref<const std::string&>(), token)) {
      Drop("gave a wrong token");
      return false;
    }
    // The token stays here.
    (*arguments).erase("token");
    PluginLocked held(lock);
    stage = Stage::kAttached;
  }
  Push({DebugInbound::Kind::kRequest, std::move(message)});
  return true;
}

bool DebugServer::WriteConnection() {
  while (!writing.empty()) {
    long sent = debug_socket::Send(connection, writing.data(), writing.size());
    if (sent < 0) return false;
    if (sent == 0) return true;
    writing.erase(0, static_cast<std::size_t>(sent));
  }
  return true;
}

// Ends the connection; why, when given, is the client's fault and is told once.
void DebugServer::Drop(const char* why) {
  if (why != nullptr) LOG(WARNING) << "Debugger: a client " << why << "; connection closed";
  debug_socket::Close(connection);
  connection = debug_socket::kNone;
  writing.clear();
  bool wasAttached = false;
  {
    PluginLocked held(lock);
    wasAttached = stage == Stage::kAttached;
    stage = Stage::kNoClient;
    outbound.clear();
    overflowed = false;
  }
  // The script thread continues whatever the client had paused.
  if (wasAttached) Push({DebugInbound::Kind::kGone, nullptr});
}
