// The few socket calls the debugger's server makes, on Windows' sockets or
// POSIX ones: a listener on the loopback address, its connections, and a
// wait on both that ends within a given time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace debug_socket {

#if defined(_WIN32)
using Handle = std::uintptr_t;
#else
using Handle = int;
#endif
extern const Handle kNone;

// Once per process before any other call; false when sockets are unusable.
bool StartUp();
// Listens on 127.0.0.1:port only; kNone when the port cannot be had.
Handle Listen(std::uint16_t port);
// A waiting connection, non-blocking; kNone when there is none.
Handle Accept(Handle listener);
void Close(Handle socket);

// Waits at most timeoutMs until the listener has a connection or the
// connection has bytes; either may be kNone. Sets what is ready.
void Wait(Handle listener, Handle connection, bool wantWrite, int timeoutMs, bool& listenerReady,
          bool& connectionReady);

// Bytes read (0 when nothing is there yet), or -1 when the connection ended.
long Receive(Handle socket, char* buffer, std::size_t size);
// Bytes written (0 when the connection cannot take more now), or -1 when it ended.
long Send(Handle socket, const char* data, std::size_t size);

}  // namespace debug_socket
