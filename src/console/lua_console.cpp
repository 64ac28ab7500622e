// The console's controller: opening and closing, the keys, the entries run
// and the commands, completion and the scroll-back.
#include "console/lua_console.h"

#include <algorithm>
#include <sstream>

#include "console/completion.h"
#include "console/console_drawing.h"
#include "console/console_runtime.h"
#include "console/line_run.h"
#include "core/key_states.h"
#include "core/logging.h"
#include "natives/native_db.h"
#include "runtime/lua_script.h"

namespace {

constexpr DWORD kBackspaceKey = 0x08, kTabKey = 0x09, kReturnKey = 0x0D, kEscapeKey = 0x1B;
constexpr DWORD kPageUpKey = 0x21, kPageDownKey = 0x22, kEndKey = 0x23, kHomeKey = 0x24;
constexpr DWORD kLeftKey = 0x25, kUpKey = 0x26, kRightKey = 0x27, kDownKey = 0x28, kDeleteKey = 0x2E;

constexpr const char kOwnPrompt[] = "lua> ";
constexpr const char kMorePrompt[] = ">> ";

struct Command {
  const char* name;
  const char* help;
};
// Both :help and Tab completion read this table, but RunCommand compares the names itself: a new
// command needs a row here and a branch there.
const Command kCommands[] = {
    {":help", ":help            these commands"},
    {":clear", ":clear           empties the scroll-back"},
    {":use", ":use NAME        runs the next lines in the script NAME's state; :use alone goes back"},
};

// The one console, whose scroll-back a script's print reaches.
LuaConsole* PrintingConsole = nullptr;

// The lines of a text, tabs as two spaces (the game's text has no tab stops).
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part);) {
    for (std::size_t tab = part.find('\t'); tab != std::string::npos; tab = part.find('\t', tab)) {
      part.replace(tab, 1, "  ");
    }
    parts.push_back(part);
  }
  // getline yields nothing for an empty text; one empty line stands for it, so that an empty entry
  // or print still takes a row.
  if (parts.empty()) parts.emplace_back();
  return parts;
}

// Only spaces and tabs go, from both ends; the line feeds inside a chunk of several lines stay.
std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

// OnKeyDown looks a key up here before it asks the layout for characters, so a key in this table
// types nothing.
const LuaConsole::EditKey LuaConsole::kEditKeys[] = {
    {kReturnKey, &LuaConsole::Enter},       {kTabKey, &LuaConsole::Complete},
    {kUpKey, &LuaConsole::HistoryOlder},    {kDownKey, &LuaConsole::HistoryNewer},
    {kPageUpKey, &LuaConsole::PageUp},      {kPageDownKey, &LuaConsole::PageDown},
    {kLeftKey, &LuaConsole::Left},          {kRightKey, &LuaConsole::Right},
    {kHomeKey, &LuaConsole::Home},          {kEndKey, &LuaConsole::End},
    {kBackspaceKey, &LuaConsole::Backspace}, {kDeleteKey, &LuaConsole::Delete},
    {kEscapeKey, &LuaConsole::ClearInput},
};

LuaConsole::LuaConsole(DWORD hotkey, std::string historyPath, const class NativeDB& natives)
    : natives(natives), hotkey(hotkey), historyPath(std::move(historyPath)) {
  // The print listener is a plain function without an object: OnPrint finds the console through
  // this pointer.
  PrintingConsole = this;
  ScriptPrintListener = &LuaConsole::OnPrint;
}

LuaConsole::~LuaConsole() { Shutdown(); }

// Runs a second time from the destructor, where it finds nothing left to do. The listener goes
// before the state does, so that no print made while the state is torn down reaches the console.
// The test leaves alone the listener of a console constructed later.
void LuaConsole::Shutdown() {
  if (PrintingConsole == this) {
    ScriptPrintListener = nullptr;
    PrintingConsole = nullptr;
  }
  open.store(false, std::memory_order_relaxed);
  SetKeysTakenByConsole(false);
  SaveHistory();
  ownState.reset();
}

// Runs on the keyboard thread, so it touches only the atomic flag and the queue; everything else
// in the class belongs to the script thread. A message that finds the queue full is lost.
void LuaConsole::OnKeyMessage(DWORD key, BYTE scanCode, bool up) {
  if (!open.load(std::memory_order_relaxed)) return;
  keys.Push(TypedKey{key, scanCode, up});
}

void LuaConsole::Update() {
  // The key state is asked for only while the console is closed. Once it is open, the hotkey comes
  // through the queue like any other key, and TakeKeys decides whether it closes.
  if (!IsOpen() && !IsKeyJustUp(hotkey, true)) return;
  try {
    if (!IsOpen()) Open();
    TakeKeys();
    // TakeKeys may have closed the console: this frame then neither draws it nor disables the
    // controls.
    if (!IsOpen()) return;
    DisableGameControls();
    Draw();
  } catch (...) {
    // Out of memory: the console closes; the game and the scripts go on.
    open.store(false, std::memory_order_relaxed);
    SetKeysTakenByConsole(false);
  }
}

void LuaConsole::Open() {
  // Whatever was queued before is from an earlier opening.
  TypedKey stale{};
  while (keys.Pop(stale)) {
  }
  keyText.Reset();
  // Only a press seen since this opening can lead to closing: a release of the hotkey that arrives
  // without one does nothing.
  closingPress = false;
  // The history file is read at the first opening, not at construction, so a console that is never
  // opened reads none.
  if (!started) {
    started = true;
    // A file that is there but cannot be read is not written over: its
    // lines stay, and this session's are kept in memory only.
    historyWritable = history.Load(historyPath);
    if (!historyWritable) LOG(WARNING) << historyPath << " is not written over: the lines run now are not kept";
    Show("Tarvik Lua console: :help lists the commands, Tab completes");
  }
  open.store(true, std::memory_order_relaxed);
  // After the opening, so that no key is lost between: one recorded in
  // between is cleared with the others.
  SetKeysTakenByConsole(true);
  LOG(DEBUG) << "Console opened";
}

void LuaConsole::Close() {
  open.store(false, std::memory_order_relaxed);
  SetKeysTakenByConsole(false);
  // Its release closed the console: the closed console must not see it again.
  ResetKeyState(hotkey);
  SaveHistory();
  LOG(DEBUG) << "Console closed";
}

void LuaConsole::TakeKeys() {
  TypedKey typed{};
  // The open flag is tested for each key because the hotkey's release closes the console inside
  // the loop. Keys queued behind it stay there until the next Open throws them away.
  while (IsOpen() && keys.Pop(typed)) {
    // Before the hotkey test, and for releases too: that test and Characters both depend on the
    // modifiers as they stand at this message.
    keyText.Track(typed.key, typed.up);
    // The hotkey alone closes the console on its release; with Shift, Control
    // or Alt it types what it types ("~" of "~=" on a US keyboard).
    if (typed.key == hotkey && (typed.up ? closingPress : !keyText.IsModifierHeld())) {
      closingPress = !typed.up;
      if (typed.up) Close();
      continue;
    }
    if (!typed.up) OnKeyDown(typed);
  }
}

void LuaConsole::OnKeyDown(const TypedKey& typed) {
  bool isTab = typed.key == kTabKey;
  for (const EditKey& edit : kEditKeys) {
    if (edit.key != typed.key) continue;
    // Two Tabs must follow each other to list the candidates, so any other editing key cancels the
    // first. Complete sets the flag for Tab itself.
    if (!isTab) listOnNextTab = false;
    (this->*edit.action)();
    return;
  }
  std::string characters = keyText.Characters(typed.key, typed.scanCode);
  if (characters.empty()) return;
  listOnNextTab = false;
  history.EndWalk();
  input.Insert(characters);
}

void LuaConsole::Draw() {
  ConsoleScreen screen;
  // The window of lines to draw, counted from the newest: with 100 lines, 30 scrolled back and
  // room for 20, end is 70 and begin 50. Both minimums keep the unsigned subtractions from going
  // below zero.
  std::size_t end = lines.size() - std::min(scrolledBack, lines.size());
  std::size_t begin = end - std::min(end, console_layout::kShownLines);
  // These are pointers into the scroll-back: no line may be added or dropped until DrawConsole has
  // returned.
  for (std::size_t k = begin; k < end; ++k) screen.lines.push_back(&lines[k]);
  screen.prompt = Prompt();
  screen.input = input.Text();
  screen.cursor = input.Cursor();
  screen.scrolledBack = scrolledBack;
  DrawConsole(screen);
}

void LuaConsole::Show(const std::string& line) {
  // Only what fits is kept: a script printing megabytes a line fills the
  // scroll-back with no more than the screen could show of them.
  for (const std::string& part : SplitLines(line)) lines.push_back(Fitted(part));
  while (lines.size() > kKeptLines) lines.pop_front();
  // A new line brings the view back to the newest.
  scrolledBack = 0;
}

// Sorts prints by the state they come from: the console's own state shows them plain, the target
// script's behind its name in brackets, and those of other scripts are passed over. A target's
// prints show at any time, not only while an entry runs.
void LuaConsole::OnPrint(lua_State* L, const char* text, std::size_t length) {
  LuaConsole* console = PrintingConsole;
  // Without a target, only the console's own lines print to it: every other
  // print costs nothing more than this test.
  if (console == nullptr || (console->targetName.empty() && !console->runningEntry)) return;
  LuaScript* printer = console_runtime::ScriptOfState(L);
  if (printer == nullptr) return;
  try {
    if (printer == console->ownState.get()) {
      console->Show(std::string(text, length));
      return;
    }
    // The target is looked up by name at each print rather than kept as a pointer, which would
    // dangle once the script is unloaded.
    if (console->targetName.empty() || printer != console_runtime::FindScript(console->targetName)) return;
    console->Show("[" + console->targetName + "] " + std::string(text, length));
  } catch (...) {
    // A line the console has no memory for is in the log all the same.
  }
}

std::string LuaConsole::Prompt() const {
  if (!pending.empty()) return kMorePrompt;
  return targetName.empty() ? kOwnPrompt : targetName + "> ";
}

void LuaConsole::Enter() {
  history.EndWalk();
  std::string line = input.Text();
  input.Clear();
  bool continues = keyText.IsShiftHeld();
  // Shown before pending changes, so that the line is echoed behind the prompt it was typed at.
  Show(Prompt() + line);
  // Shift with Enter adds the line to the chunk without running it: "a" this way and then "b" with
  // Enter alone submits "a\nb".
  if (continues) {
    pending += line + "\n";
    return;
  }
  std::string entry = pending + line;
  // Cleared before Submit, because RunEntry fills it again when the entry turns out unfinished.
  pending.clear();
  Submit(entry);
}

void LuaConsole::Submit(const std::string& entry) {
  if (Trimmed(entry).empty()) return;
  // Only the first character of the whole entry makes a command: a colon after a space, or at the
  // start of a chunk's later line, goes to Lua.
  if (entry[0] == ':') {
    RunCommand(Trimmed(entry));
    return;
  }
  RunEntry(entry);
}

void LuaConsole::RunCommand(const std::string& entry) {
  LOG(INFO) << "Console: " << entry;
  history.Add(entry);
  historyChanged = true;
  SaveHistory();
  // ":use  foo" splits into ":use" and "foo". Without a space, find gives npos, the name is the
  // whole entry and the argument is empty.
  std::string name = entry.substr(0, entry.find(' '));
  std::string argument = name.size() < entry.size() ? Trimmed(entry.substr(name.size())) : std::string();
  if (name == ":help") {
    for (const Command& command : kCommands) Show(command.help);
  } else if (name == ":clear") {
    lines.clear();
    scrolledBack = 0;
  } else if (name == ":use") {
    UseScript(argument);
  } else {
    Show("unknown command " + name + " (:help lists the commands)");
  }
}

void LuaConsole::UseScript(const std::string& name) {
  if (name.empty()) {
    targetName.clear();
    Show("lines run in the console's own state");
    return;
  }
  LuaScript* script = console_runtime::FindScript(name);
  if (script == nullptr) {
    Show("no script named " + name + " with a state (the scripts: " +
         std::to_string(console_runtime::ScriptNames().size()) + ", Tab after :use lists them)");
    return;
  }
  // The name is the one the script gives itself, not the text typed, since OnPrint and Target look
  // it up again later.
  targetName = script->GetFileName();
  Show("lines run in " + targetName + "'s state (its globals; :use alone goes back)");
}

// Resolves the target anew for each use, since the script may have been unloaded since the last
// line; its name is then dropped with a notice. The console's own state is made at the first need,
// not at startup.
LuaScript* LuaConsole::Target() {
  if (!targetName.empty()) {
    LuaScript* script = console_runtime::FindScript(targetName);
    if (script != nullptr) return script;
    Show(targetName + " is gone: lines run in the console's own state again");
    targetName.clear();
  }
  if (ownState == nullptr) ownState = console_runtime::MakeOwnState();
  return ownState->State() != nullptr ? ownState.get() : nullptr;
}

void LuaConsole::RunEntry(const std::string& entry) {
  LuaScript* target = Target();
  if (target == nullptr) {
    Show("error: no Lua state to run the line in (out of memory)");
    return;
  }
  LineRun run;
  run.code = entry;
  std::string error;
  std::string trace;
  // Without a target, OnPrint lets prints through only while this is set, so it must enclose the
  // run.
  runningEntry = true;
  bool ran = target->RunConsoleStep(RunLineInState, &run, error, trace);
  runningEntry = false;
  // An unfinished entry goes back whole into pending and stays out of the history. After "for
  // i=1,2 do", the line "print(i) end" makes Enter submit both together, and that entry is
  // recorded once.
  if (ran && run.incomplete) {
    pending = entry + "\n";
    return;
  }
  // Ahead of the error test: an entry that failed is recorded too and can be called back and
  // corrected.
  history.Add(entry);
  historyChanged = true;
  SaveHistory();
  std::string where = targetName.empty() ? "console" : targetName;
  LOG(INFO) << "Console (" << where << "): " << entry;
  if (!ran) {
    if (error.find("attempt to yield") != std::string::npos) error += " (a console line cannot yield or wait)";
    Show("error: " + error);
    ShowTrace(trace);
    LOG(INFO) << "Console (" << where << ") error: " << error;
    return;
  }
  for (const std::string& line : run.results.lines) {
    Show(line);
    LOG(INFO) << "Console (" << where << ") result: " << line;
  }
}

// The traceback's lines but the last C entry into the state, which every
// traceback ends with and which says nothing.
void LuaConsole::ShowTrace(const std::string& trace) {
  for (const std::string& line : SplitLines(trace)) {
    // An empty trace comes from SplitLines as one empty line, which this test drops too.
    if (line.empty() || line.find("[C]: at 0x") != std::string::npos) continue;
    Show(line);
  }
}

void LuaConsole::HistoryOlder() {
  std::string shown;
  if (history.Older(input.Text(), shown)) input.Set(shown);
}

void LuaConsole::HistoryNewer() {
  std::string shown;
  if (history.Newer(shown)) input.Set(shown);
}

void LuaConsole::PageUp() {
  // The furthest scroll that still fills the view: with 50 lines and 20 shown it is 30, so a page
  // up from 20 stops at 30 rather than 40.
  std::size_t most = lines.size() > console_layout::kShownLines ? lines.size() - console_layout::kShownLines : 0;
  scrolledBack = std::min(most, scrolledBack + console_layout::kShownLines);
}

void LuaConsole::PageDown() {
  // Compared before subtracting, as the count is unsigned: 15 lines back with pages of 20 goes to
  // 0.
  scrolledBack = scrolledBack > console_layout::kShownLines ? scrolledBack - console_layout::kShownLines : 0;
}

// Escape: the line goes, and an unfinished chunk with it.
void LuaConsole::ClearInput() {
  history.EndWalk();
  input.Clear();
  if (pending.empty()) return;
  pending.clear();
  Show("(the unfinished chunk is dropped)");
}

std::vector<std::string> LuaConsole::Candidates(const CompletionQuery& query) {
  std::vector<std::string> names;
  switch (query.kind) {
    case CompletionQuery::Kind::kNothing: break;
    case CompletionQuery::Kind::kCommand:
      for (const Command& command : kCommands) {
        std::string name = command.name;
        if (name.compare(0, query.prefix.size(), query.prefix) == 0) names.push_back(name);
      }
      break;
    case CompletionQuery::Kind::kScriptName:
      for (std::string& name : console_runtime::ScriptNames()) {
        if (name.compare(0, query.prefix.size(), query.prefix) == 0) names.push_back(std::move(name));
      }
      break;
    // Native names come from the database, the others from the live state that lines run in.
    // Completing can therefore create the console's own state, or show the notice that a target is
    // gone.
    case CompletionQuery::Kind::kLuaName: {
      AddNativeNames(natives, query, names);
      LuaScript* target = Target();
      if (target == nullptr) break;
      LuaNamesRequest request{&query, {}};
      std::string error;
      std::string trace;
      // When the listing fails, the native names still stand; its error is not shown, as the
      // player only pressed Tab.
      if (target->RunConsoleStep(ListLuaNames, &request, error, trace)) {
        names.insert(names.end(), request.names.begin(), request.names.end());
      }
      break;
    }
  }
  SortCandidates(names);
  return names;
}

std::vector<std::string> LuaConsole::Candidates(const std::string& beforeCursor) {
  return Candidates(ParseCompletionQuery(beforeCursor));
}

void LuaConsole::Complete() {
  // Only the text before the cursor counts; what follows it stays in place after the insertion.
  std::string before = input.Text().substr(0, input.Cursor());
  CompletionQuery query = ParseCompletionQuery(before);
  std::vector<std::string> names = Candidates(query);
  if (names.empty()) return;
  std::string common = CommonPrefix(names);
  // With "pri" typed and the candidates "print" and "printf", the common part is "print" and "nt"
  // is inserted. The next Tab can add nothing and sets the flag, and the one after lists both.
  if (common.size() > query.prefix.size()) {
    input.Insert(common.substr(query.prefix.size()));
    listOnNextTab = false;
    return;
  }
  if (names.size() == 1) return;
  if (listOnNextTab) ShowCompletions(names);
  // Flips each time, so that after a listing it again takes two Tabs to repeat it.
  listOnNextTab = !listOnNextTab;
}

// Shows at most kCandidatesShown names on one line: of 13, ten appear, followed by "... 3 more".
void LuaConsole::ShowCompletions(const std::vector<std::string>& names) {
  std::string shown;
  std::size_t count = std::min(names.size(), kCandidatesShown);
  for (std::size_t k = 0; k < count; ++k) shown += (k == 0 ? "" : "  ") + names[k];
  if (names.size() > count) shown += "  ... " + std::to_string(names.size() - count) + " more";
  Show(shown);
}

void LuaConsole::SaveHistory() {
  if (!historyChanged || !historyWritable) return;
  // Cleared whatever becomes of the write: one that fails is not tried again until another line is
  // recorded.
  historyChanged = false;
  history.Save(historyPath);
}
