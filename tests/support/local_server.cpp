// LocalServer: spawns tests/fixtures/http_server.py and talks to it through
// files in a temporary folder (its port, the replies, the recorded requests).
#include "local_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  }
  return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

LocalServer::LocalServer(Scheme scheme) : scheme_(scheme) {
  std::string pattern = (fs::temp_directory_path() / "tarvik-server-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  WriteReplies();
  std::ofstream(folder_ + "/requests.jsonl");

  std::vector<std::string> words = {"python3", TARVIK_TEST_FIXTURES "/http_server.py",
                                    "--port-file", folder_ + "/port",
                                    "--replies", folder_ + "/replies.json",
                                    "--requests", folder_ + "/requests.jsonl"};
  if (scheme_ == Scheme::kHttps) words.push_back("--tls");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::string logPath = folder_ + "/server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  bool spawned = posix_spawnp(&child, "python3", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return;
  pid_ = child;

  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string port = ReadFile(folder_ + "/port");
    if (!port.empty()) {
      port_ = std::stoi(port);
      return;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LocalServer::~LocalServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string LocalServer::Url(const std::string& path) const {
  const char* scheme = scheme_ == Scheme::kHttps ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalServer::Reply(const std::string& path, const ScriptedReply& reply) {
  for (auto& entry : replies_) {
    if (entry.first == path) {
      entry.second = reply;
      WriteReplies();
      return;
    }
  }
  replies_.emplace_back(path, reply);
  WriteReplies();
}

void LocalServer::WriteReplies() const {
  json document = json::object();
  for (const auto& [path, reply] : replies_) {
    json headers = json::array();
    for (const auto& header : reply.headers) headers.push_back({header.first, header.second});
    document[path] = {{"status", reply.status}, {"headers", headers}, {"body", reply.body},
                      {"stall", reply.stallSeconds}, {"stall_after", reply.stallAfter},
                      {"trickle", reply.trickleSeconds}, {"delay", reply.delaySeconds}};
  }
  // Written whole and moved into place, so the server never reads half a file.
  std::string partial = folder_ + "/replies.json.part";
  std::ofstream(partial, std::ios::binary) << document.dump();
  fs::rename(partial, folder_ + "/replies.json");
}

std::vector<RecordedRequest> LocalServer::Requests() const {
  std::vector<RecordedRequest> requests;
  std::istringstream lines(ReadFile(folder_ + "/requests.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    json entry = json::parse(line, nullptr, false);
    if (!entry.is_object()) continue;
    RecordedRequest request;
    request.path = entry.value("path", "");
    for (const json& header : entry["headers"]) {
      request.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::string LocalServer::Log() const { return ReadFile(folder_ + "/server.log"); }

int LocalServer::UnusedPort() {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(socket);
  return port;
}
