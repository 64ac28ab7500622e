// A stand-in plugin for the runner's screen and keyboard flags: every frame it
// draws a small menu page through the menu natives exactly as the menu does,
// posts a notification and plays the sound once, and writes every key message
// it gets and the key states the plugin's own queries report to probe-keys.log.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/host_api.h"
#include "core/key_states.h"
#include "menu_natives.h"

namespace {

using menu_natives::Rgba;

struct Message {
  DWORD key;
  BOOL wasDownBefore;
  BOOL isUpNow;
  DWORD tick;
};

std::mutex messagesLock;
std::vector<Message> messages;

void OnKey(DWORD key, WORD repeats, BYTE scanCode, BOOL isExtended, BOOL isWithAlt, BOOL wasDownBefore,
           BOOL isUpNow) {
  OnKeyboardMessage(key, repeats, scanCode, isExtended, isWithAlt, wasDownBefore, isUpNow);
  std::lock_guard<std::mutex> guard(messagesLock);
  messages.push_back(Message{key, wasDownBefore, isUpNow, GetTickCount()});
}

// The menu in the Right position: a title and two rows, the second highlighted.
void DrawPage(int frame) {
  const float x = 0.78f;
  menu_natives::DrawRow(x, 0.05f, 0.22f, 0.06f, Rgba{187, 50, 50, 200}, Rgba{0, 0, 0, 255}, "Probe");
  menu_natives::DrawRow(x, 0.11f, 0.22f, 0.05f, Rgba{255, 255, 255, 150}, Rgba{70, 70, 70, 150}, "Scripts");
  std::string row = "Frame " + std::to_string(frame);
  menu_natives::DrawRow(x, 0.15875f, 0.22f, 0.05f, Rgba{0, 0, 0, 200}, Rgba{120, 95, 95, 200}, row.c_str());
}

void LogKeys(std::FILE* log, int frame, std::set<DWORD>& seen) {
  std::vector<Message> arrived;
  {
    std::lock_guard<std::mutex> guard(messagesLock);
    arrived.swap(messages);
  }
  for (const Message& m : arrived) {
    std::fprintf(log, "%d msg %u %d %d %u\n", frame, m.key, m.wasDownBefore, m.isUpNow, m.tick);
    seen.insert(m.key);
  }
  for (DWORD key : seen) {
    std::fprintf(log, "%d state %u %d %d\n", frame, key, IsKeyDown(key) ? 1 : 0, IsKeyJustUp(key, false) ? 1 : 0);
  }
  std::fflush(log);
}

void ProbeMain() {
  std::FILE* log = std::fopen("probe-keys.log", "w");
  std::set<DWORD> seen;
  for (int frame = 0;; ++frame) {
    if (log != nullptr) LogKeys(log, frame, seen);
    DrawPage(frame);
    if (frame == 1) {
      menu_natives::ShowNotification("Hello from the probe", 2500);
      menu_natives::PlayMenuSound();
    }
    scriptWait(0);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    scriptRegister(module, ProbeMain);
    keyboardHandlerRegister(OnKey);
  } else if (reason == DLL_PROCESS_DETACH) {
    scriptUnregister(module);
    keyboardHandlerUnregister(OnKey);
  }
  return TRUE;
}
