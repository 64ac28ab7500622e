// The socket calls of debug_socket.h.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "debugger/debug_socket.h"

namespace debug_socket {

#if defined(_WIN32)

// Puts Winsock and POSIX sockets behind one set of calls with the same results, so callers need no
// platform branches. After StartUp, Listen gives the listener; a caller then waits in Wait, takes
// clients with Accept and moves bytes with Receive and Send. Both kinds of socket are set
// non-blocking, so waiting belongs in Wait. A missing handle is kNone; a transfer returns 0 for
// nothing moved yet and -1 for the end.
const Handle kNone = static_cast<Handle>(INVALID_SOCKET);

bool StartUp() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

namespace {
void MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
}
// Reads the thread's last error, so it must directly follow the failed call, before another socket
// call replaces it.
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
}  // namespace

Handle Listen(std::uint16_t port) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return kNone;
  // No other program may take the port over while the plugin listens.
  BOOL exclusive = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
    closesocket(listener);
    return kNone;
  }
  // A client may vanish between Wait and Accept; a blocking accept would then hang.
  MakeNonBlocking(listener);
  return static_cast<Handle>(listener);
}

Handle Accept(Handle listener) {
  SOCKET connection = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (connection == INVALID_SOCKET) return kNone;
  MakeNonBlocking(connection);
  BOOL noDelay = TRUE;
  // Without this, Nagle's algorithm may hold a short message back until earlier data is
  // acknowledged.
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  return static_cast<Handle>(connection);
}

void Close(Handle socket) {
  if (socket != kNone) closesocket(static_cast<SOCKET>(socket));
}

void Wait(Handle listener, Handle connection, bool wantWrite, int timeoutMs, bool& listenerReady,
          bool& connectionReady) {
  fd_set reads;
  fd_set writes;
  FD_ZERO(&reads);
  FD_ZERO(&writes);
  if (listener != kNone) FD_SET(static_cast<SOCKET>(listener), &reads);
  if (connection != kNone) FD_SET(static_cast<SOCKET>(connection), &reads);
  if (connection != kNone && wantWrite) FD_SET(static_cast<SOCKET>(connection), &writes);
  listenerReady = connectionReady = false;
  // Winsock's select fails at once when all its sets are empty, so a plain sleep takes up the time
  // instead.
  if (listener == kNone && connection == kNone) {
    Sleep(static_cast<DWORD>(timeoutMs));
    return;
  }
  timeval timeout = {0, timeoutMs * 1000};
  if (select(0, &reads, &writes, nullptr, &timeout) <= 0) return;
  listenerReady = listener != kNone && FD_ISSET(static_cast<SOCKET>(listener), &reads);
  connectionReady = connection != kNone && (FD_ISSET(static_cast<SOCKET>(connection), &reads) ||
                                            FD_ISSET(static_cast<SOCKET>(connection), &writes));
}

// Turns recv's results round: its 0, an orderly close, becomes -1, and would-block becomes 0. A
// size of 0 would look like a close, so size must be positive.
long Receive(Handle socket, char* buffer, std::size_t size) {
  int got = recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), 0);
  if (got > 0) return got;
  if (got < 0 && WouldBlock()) return 0;
  return -1;
}

// May take only a part: of 1000 bytes it can return 600, leaving the other 400 to the caller.
long Send(Handle socket, const char* data, std::size_t size) {
  int sent = send(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
  if (sent >= 0) return sent;
  return WouldBlock() ? 0 : -1;
}

#else

// Equals what socket and accept4 return on failure, and poll skips negative descriptors.
const Handle kNone = -1;

bool StartUp() { return true; }

namespace {
void MakeNonBlocking(int socket) { fcntl(socket, F_SETFL, fcntl(socket, F_GETFL, 0) | O_NONBLOCK); }
// EINTR counts too: a call broken off by a signal does not mean the connection ended.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
}  // namespace

Handle Listen(std::uint16_t port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return kNone;
  // A port left in TIME_WAIT by the last run is free again; one that
  // another program listens on is still refused.
  int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
    close(listener);
    return kNone;
  }
  MakeNonBlocking(listener);
  return listener;
}

Handle Accept(Handle listener) {
  // Sets both flags as the descriptor is made, so a program started meanwhile cannot inherit it.
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection < 0) return kNone;
  int noDelay = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  return connection;
}

void Close(Handle socket) {
  if (socket != kNone) close(socket);
}

void Wait(Handle listener, Handle connection, bool wantWrite, int timeoutMs, bool& listenerReady,
          bool& connectionReady) {
  // With both handles kNone, poll watches nothing and just sleeps for timeoutMs.
  pollfd watched[2] = {{listener, POLLIN, 0}, {connection, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
  listenerReady = connectionReady = false;
  if (poll(watched, 2, timeoutMs) <= 0) return;
  listenerReady = listener != kNone && watched[0].revents != 0;
  // Any event counts, POLLHUP and POLLERR too, so a broken connection wakes the caller and Receive
  // can report it.
  connectionReady = connection != kNone && watched[1].revents != 0;
}

long Receive(Handle socket, char* buffer, std::size_t size) {
  ssize_t got = recv(socket, buffer, size, 0);
  if (got > 0) return static_cast<long>(got);
  if (got < 0 && WouldBlock()) return 0;
  return -1;
}

long Send(Handle socket, const char* data, std::size_t size) {
  // Without MSG_NOSIGNAL, sending on a closed connection raises SIGPIPE, which by default ends the
  // process; here it becomes -1.
  ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<long>(sent);
  return WouldBlock() ? 0 : -1;
}

#endif

}  // namespace debug_socket
