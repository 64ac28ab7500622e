// The 13 functions the plugin imports from the script-hook host, declared
// from what the plugin relies on. The host runs the script thread, forwards
// keyboard messages and calls game natives by their 64-bit hash.
#pragma once

#include "platform/win32.h"

#if defined(_WIN32) && defined(TARVIK_BUILDING_HOST)
#define TARVIK_HOST_IMPORT
#elif defined(_WIN32)
#define TARVIK_HOST_IMPORT __declspec(dllimport)
#else
#define TARVIK_HOST_IMPORT __attribute__((visibility("default")))
#endif

using ScriptMain = void (*)();

// The argument slots one native call can carry.
constexpr int kHostMaxArgumentSlots = 64;
using KeyboardHandler = void (*)(DWORD key, WORD repeats, BYTE scanCode, BOOL isExtended,
                                 BOOL isWithAlt, BOOL wasDownBefore, BOOL isUpNow);

extern "C" {
// Runs main on the host's script thread; main never returns.
TARVIK_HOST_IMPORT void scriptRegister(HMODULE module, ScriptMain main);
// After it returns, the script thread is never run again.
TARVIK_HOST_IMPORT void scriptUnregister(HMODULE module);
// Hands control back to the host; returns at the next game frame for 0.
TARVIK_HOST_IMPORT void scriptWait(DWORD milliseconds);
TARVIK_HOST_IMPORT void keyboardHandlerRegister(KeyboardHandler handler);
TARVIK_HOST_IMPORT void keyboardHandlerUnregister(KeyboardHandler handler);
// Starts a native call; the argument slots are cleared.
TARVIK_HOST_IMPORT void nativeInit(UINT64 hash);
// Appends one 64-bit argument slot; the host takes at most kHostMaxArgumentSlots
// per call and drops the rest, so the plugin never pushes more.
TARVIK_HOST_IMPORT void nativePush64(UINT64 value);
// Runs the native; the result slot is read at once and the pointer not kept.
TARVIK_HOST_IMPORT PUINT64 nativeCall();
// Each fills at most capacity 32-bit handles and returns how many it wrote.
TARVIK_HOST_IMPORT int worldGetAllObjects(int* handles, int capacity);
TARVIK_HOST_IMPORT int worldGetAllPeds(int* handles, int capacity);
TARVIK_HOST_IMPORT int worldGetAllPickups(int* handles, int capacity);
TARVIK_HOST_IMPORT int worldGetAllVehicles(int* handles, int capacity);
// An enumerated game build; 1 to 10 are the builds the plugin knows.
TARVIK_HOST_IMPORT int getGameVersion();
}
