// The in-game Lua console: a key opens and closes it; lines typed into it
// run at once in its own state or, after ":use NAME", in a script's, with
// their results, errors and the target's prints shown in its scroll-back.
// Closed, it costs a frame one key-state read: no native call, no allocation.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/console_history.h"
#include "console/input_line.h"
#include "console/key_queue.h"
#include "console/key_text.h"
#include "platform/win32.h"

class LuaScript;
struct CompletionQuery;
struct lua_State;

class LuaConsole {
 public:
  static constexpr std::size_t kKeptLines = 1000;
  static constexpr std::size_t kCandidatesShown = 10;

  // hotkey: the virtual key that opens and closes it; historyPath: where the
  // lines run are kept; natives: the database whose names Tab completes.
  LuaConsole(DWORD hotkey, std::string historyPath, const class NativeDB& natives);
  ~LuaConsole();
  LuaConsole(const LuaConsole&) = delete;
  LuaConsole& operator=(const LuaConsole&) = delete;

  // The keyboard thread's side: every key message, queued while open.
  void OnKeyMessage(DWORD key, BYTE scanCode, bool up);
  // Per frame on the script thread: opens on the hotkey's release; while
  // open, handles the typed keys, keeps the game's controls off and draws.
  void Update();
  bool IsOpen() const { return open.load(std::memory_order_relaxed); }
  // Before the scripts are unloaded: its state goes and the history is saved.
  void Shutdown();

  // Shows a line in the scroll-back.
  void Show(const std::string& line);
  const std::deque<std::string>& Lines() const { return lines; }
  // What Tab may complete the word before the cursor to, sorted.
  std::vector<std::string> Candidates(const std::string& beforeCursor);

 private:
  using KeyAction = void (LuaConsole::*)();
  struct EditKey {
    DWORD key;
    KeyAction action;
  };
  static const EditKey kEditKeys[];
  static void OnPrint(lua_State* L, const char* text, std::size_t length);

  void Open();
  void Close();
  void TakeKeys();
  void OnKeyDown(const TypedKey& typed);
  void Draw();

  void Enter();
  void Complete();
  void HistoryOlder();
  void HistoryNewer();
  void PageUp();
  void PageDown();
  void ClearInput();
  void Left() { input.Left(); }
  void Right() { input.Right(); }
  void Home() { input.Home(); }
  void End() { input.End(); }
  void Backspace() { input.Backspace(); }
  void Delete() { input.Delete(); }

  void Submit(const std::string& entry);
  void RunCommand(const std::string& entry);
  void RunEntry(const std::string& entry);
  void UseScript(const std::string& name);
  void ShowTrace(const std::string& trace);
  void ShowCompletions(const std::vector<std::string>& names);
  std::vector<std::string> Candidates(const CompletionQuery& query);
  const class NativeDB& natives;
  // The state lines run in now; null when it cannot be had.
  LuaScript* Target();
  std::string Prompt() const;
  void SaveHistory();

  DWORD hotkey;
  std::string historyPath;
  std::atomic<bool> open{false};
  bool started = false;
  KeyQueue keys;
  KeyText keyText;
  // Set by a key-down of the hotkey alone, whose release closes the console.
  bool closingPress = false;
  InputLine input;
  // The lines of an unfinished chunk, each ended by a line feed.
  std::string pending;
  ConsoleHistory history;
  bool historyChanged = false;
  // False when the history file was there but could not be read.
  bool historyWritable = true;
  std::deque<std::string> lines;
  std::size_t scrolledBack = 0;
  // Set by a Tab that completed nothing: the next Tab lists the candidates.
  bool listOnNextTab = false;
  std::unique_ptr<LuaScript> ownState;
  // The file name of the script lines run in; empty for the console's state.
  std::string targetName;
  // Set while an entry runs, whose prints the console shows.
  bool runningEntry = false;
};
