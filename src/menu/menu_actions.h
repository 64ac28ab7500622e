// The action rows of the built-in pages: each is a plain text row whose
// OnSelect (and, for the status and usage rows, GetText) does one job
// through the registry, the settings, the native database or the updates.
#pragma once

#include <string>

#include "menu/menu_items.h"

class LuaScript;

// Every message of a built-in row stays on screen this long.
constexpr std::int32_t kMenuStatusMs = 2500;

// After a row changed a setting: when Settings.json cannot take it, one
// WARNING and a notification "Settings could not be saved: ..." say so now,
// rather than the change being found lost at the next start.
void SayIfSettingsCannotBeSaved(MenuItemBase& row);

class MenuItemLink : public MenuItemDefault {
 public:
  MenuItemLink(std::string text, std::string url) : MenuItemDefault(std::move(text)), url(std::move(url)) {}
  void OnSelect() override;

  std::string url;
};

class MenuItemScripts : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemUpdates : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemPosition : public MenuItemDefault {
 public:
  MenuItemPosition(std::string text, std::int32_t position) : MenuItemDefault(std::move(text)), position(position) {}
  void OnSelect() override;

  std::int32_t position;
};

// A script's row in the scripts list: its file name made to fit the row
// (control characters escaped, a long name cut in the middle), after "! "
// while the script has errors.
class MenuItemScript : public MenuItemDefault {
 public:
  MenuItemScript(std::string text, LuaScript* script) : MenuItemDefault(std::move(text)), script(script) {}
  void OnSelect() override;
  std::string GetText() override;

  LuaScript* script;
};

// The rows of a script's page; they find their script through the page.
class MenuItemStatus : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  std::string GetText() override;
};

class MenuItemUsage : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
  std::string GetText() override;

  std::string usage = "[press to update]";
};

// The average OnTick time of the page's script over its last 60 ticks.
class MenuItemTime : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  std::string GetText() override;
};

// The number of the script's threads, counted at every draw.
class MenuItemThreads : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  std::string GetText() override;
};

// Opens the page of the script's keys.
class MenuItemKeys : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

// Profiles the script for 10 s of game time; a notification names the file.
class MenuItemProfile : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  std::string GetText() override;
  void OnSelect() override;
};

class MenuItemToggle : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemReload : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemUnload : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

// An on/off row over a boolean setting.
// The scripts list's last row: the average time of all OnTick calls of a
// frame over the last 60 frames.
class MenuItemFrameTime : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  std::string GetText() override;
};

class MenuItemSSwitch : public MenuItemSwitchable {
 public:
  MenuItemSSwitch(std::string text, std::string key, bool value)
      : MenuItemSwitchable(std::move(text), value), key(std::move(key)), defaultValue(value) {}
  void OnSelect() override;

  std::string key;
  bool defaultValue;
};

class MenuItemReloadDB : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemToggleAll : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;

  bool state = true;
};

class MenuItemReloadAll : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemUnloadAll : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemUpdateTK : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};

class MenuItemUpdateDB : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
};
