// The debugger's socket: a thread of the plugin's own accepts one client on
// 127.0.0.1, frames its messages, holds the handshake (initialize, then
// attach with the session's token) and queues what passes for the script
// thread; what the script thread sends is queued the other way. The script
// thread never waits on the network: both sides only take the queue's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plugin_thread.h"
#include "debugger/dap_framing.h"
#include "debugger/debug_socket.h"

struct DebugInbound {
  enum class Kind { kRequest, kGone };
  Kind kind;
  nlohmann::json message;  // a request: "seq" a number, "command" a string, "arguments" an object
};

class DebugServer {
 public:
  // Listens and starts the thread; false (after one WARNING) when the port
  // cannot be had or no thread can be made.
  bool Start(std::uint16_t port, const std::string& token);
  // Ends the connection and the thread, within a second.
  void Stop();
  bool Running() const { return running; }
  // At process exit, where the system has ended the thread already: Stop
  // then waits for nothing.
  void Abandon() { abandoned = true; }

  // The script thread's side.
  void TakeInbound(std::vector<DebugInbound>& into);
  // Queues a message (its JSON text) for the client of the moment.
  void Send(const std::string& json);

 private:
  enum class Stage { kNoClient, kExpectInitialize, kExpectAttach, kAttached };
  static void Serve(void* self);
  void ServeLoop();
  void AcceptWaiting();
  // Reads what came; false when the connection must end.
  bool ReadConnection();
  bool WriteConnection();
  bool Admit(nlohmann::json& message);
  void Drop(const char* why);
  void Push(DebugInbound inbound);

  debug_socket::Handle listener = debug_socket::kNone;
  debug_socket::Handle connection = debug_socket::kNone;
  std::uint16_t port = 0;
  std::string token;
  Stage stage = Stage::kNoClient;
  bool running = false;
  bool abandoned = false;

  // Shared with the script thread, under lock.
  PluginLock lock;
  bool stopping = false;
  std::vector<DebugInbound> inbound;
  std::string outbound;
  bool overflowed = false;
  std::uint64_t generation = 0;

  // The thread's own.
  std::string writing;
  DapFraming framing;
  PluginThread thread;
};
