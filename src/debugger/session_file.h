// The debugger's session file, Tarvik/Debugger/session.json: the port and
// the token a client must present, made fresh at every start.
#pragma once

#include <cstdint>
#include <string>

// 32 lowercase hex digits from the system's random source; empty when the
// source gives nothing (then no server starts).
std::string MakeSessionToken();

// Writes {"port": N, "token": "..."} through the whole-file replacement;
// false when it cannot be written.
bool WriteSessionFile(std::uint16_t port, const std::string& token);

// The file goes when the server does, so that an old token is not left lying.
void RemoveSessionFile();

extern const char kSessionFile[];
