// The Keys page of a script and its binding rows.
#include "menu/menu_keys.h"

#include "core/key_states.h"
#include "core/settings_store.h"
#include "menu/menu_controller.h"
#include "menu/menu_input.h"
#include "menu/menu_pages.h"
#include "menu/menu_actions.h"
#include "runtime/key_bindings.h"
#include "runtime/lua_script.h"

namespace {

constexpr DWORD kBackspace = 0x08;
constexpr std::int32_t kDefaultMenuHotkey = 118;  // F7, as the main loop reads it

// The rows of the Keys page are only ever placed on a MenuScript.
LuaScript* ScriptOf(const MenuItemBase& row) { return static_cast<MenuScript*>(row.menu)->GetScript(); }

// The row's text doubles as the lookup name, so it must stay exactly the declared name; status
// goes into note instead. The result is null once the script no longer declares that key.
ScriptKey* KeyOf(const MenuItemDefault& row) { return ScriptOf(row)->Tasks().keys.Named(row.text); }

// ", "-separated names of the script's other keys on the same code.
std::string OthersOnCode(const ScriptKeys& keys, const ScriptKey& key) {
  std::string others;
  for (const ScriptKey& other : keys.All()) {
    if (other.code != key.code || other.name == key.name) continue;
    if (!others.empty()) others += ", ";
    others += other.name;
  }
  return others;
}

}  // namespace

void OpenKeysMenu(MenuController& controller, LuaScript* script) {
  auto* page = new MenuScript(new MenuItemTitle("Keys of " + script->GetFileName()), script);
  // A registered page that is not on the stack is destroyed at the end of Update, so the page must
  // be opened before this step returns.
  controller.AddOnDemandMenu(page);
  const std::vector<ScriptKey>& keys = script->Tasks().keys.All();
  for (const ScriptKey& key : keys) page->AddItem(new MenuItemKeyBinding(key.name));
  if (keys.empty()) page->AddItem(new MenuItemDefault("No keys declared"));
  controller.OpenMenu(page);
}

void MenuItemKeyBinding::OnSelect() {
  if (step != Step::kIdle || KeyOf(*this) == nullptr) return;
  note.clear();
  seen.assign(kKeyStateCount, 0);
  // The snapshot covers every code, so the press that selected this row is not taken as the new
  // binding when OnUpdate scans later in the same frame.
  for (DWORD code = 0; code < kKeyStateCount; ++code) seen[code] = KeyMessageTime(code);
  step = Step::kWaiting;
  menu->inputTaker = this;
}

void MenuItemKeyBinding::OnUpdate(std::int32_t) {
  if (step == Step::kWaiting) {
    for (DWORD code = kFirstKeyCode; code <= kLastKeyCode; ++code) {
      if (!TakeKeyPress(code, seen[code])) continue;
      // Codes are scanned upwards and the first fresh press ends the wait: of two keys pressed in
      // one frame, the lower code wins.
      Take(code);
      return;
    }
    return;
  }
  if (step != Step::kLettingGo || IsKeyDown(pressed)) return;
  // The binding press and its release were the menu's: the script's key
  // starts with neither.
  ScriptKey* key = KeyOf(*this);
  // The key is looked up again because a reload may have dropped it meanwhile; even then the row
  // goes idle and gives navigation back.
  if (key != nullptr && key->heldByMenu) {
    key->Answer(key->code);
    key->heldByMenu = false;
  }
  step = Step::kIdle;
  menu->inputTaker = nullptr;
}

void MenuItemKeyBinding::Take(DWORD code) {
  pressed = code;
  // Set before the Backspace check so that a cancel also waits for the release. The menu acts on
  // held keys, and a Backspace still down would otherwise close the page.
  step = Step::kLettingGo;
  seen.clear();
  if (code == kBackspace) return;
  note = Refusal(code);
  if (note.empty()) Bind(code);
}

void MenuItemKeyBinding::Bind(DWORD code) {
  ScriptKey* key = KeyOf(*this);
  if (key == nullptr) return;
  // The key answers to the new code before it is stored, and a failed store does not undo that:
  // the row just adds the note.
  key->Answer(code);
  key->heldByMenu = true;
  if (!StoreBinding(ScriptOf(*this)->GetFileName(), key->name, code)) {
    note = "not saved, see the log";
    return;
  }
  SayIfSettingsCannotBeSaved(*this);
}

std::string MenuItemKeyBinding::Refusal(DWORD code) {
  // The hotkey is read from the settings at each press, so a changed hotkey is refused at once.
  if (code == static_cast<DWORD>(Settings.GetInt("menu_hotkey", kDefaultMenuHotkey))) {
    return KeyCodeName(code) + " opens the menu";
  }
  if (IsMenuKey(code)) return KeyCodeName(code) + " is a menu key";
  return std::string();
}

std::string MenuItemKeyBinding::GetText() {
  if (step == Step::kWaiting) return text + ": press a key (Backspace cancels)";
  const ScriptKey* key = KeyOf(*this);
  if (key == nullptr) return text + ": not declared since the reload";
  // With both extras a row reads "Jump: <key> (also Fire) (not saved, see the log)". Sharing a
  // code is shown here but not refused.
  std::string row = text + ": " + KeyCodeName(key->code);
  std::string others = OthersOnCode(ScriptOf(*this)->Tasks().keys, *key);
  if (!others.empty()) row += " (also " + others + ")";
  if (!note.empty()) row += " (" + note + ")";
  return row;
}
