// A page: its title row, its rows in blocks of 11, the highlighted row and
// the menu it is registered with. MenuTemporary and MenuScript are the
// pages built on demand; their one table of virtual operations comes ahead of
// the page part (slot 0 Destroy; MenuScript's slot 1 GetScript).
#pragma once

#include <cstdint>
#include <vector>

#include "menu/menu_items.h"
#include "menu/menu_navigation.h"

class LuaScript;

class MenuBase {
 public:
  explicit MenuBase(MenuItemTitle* title) : title(title) {}
  // The page owns its title and its rows.
  ~MenuBase();
  MenuBase(const MenuBase&) = delete;
  MenuBase& operator=(const MenuBase&) = delete;

  void AddItem(MenuItemBase* row);
  // Draws the title and the visible block of rows.
  void Draw();
  // One navigation step; returns the input delay in milliseconds, 0 when no key acted.
  std::uint32_t HandleInput();
  std::int32_t GetSelectedIndex() const { return pageIndex * kRowsPerBlock + selectedRow; }

  static constexpr std::int32_t kRowsPerBlock = 11;

  MenuItemTitle* title;
  std::vector<MenuItemBase*> items;
  std::int32_t selectedRow = 0;
  std::int32_t pageIndex = 0;
  MenuNavigation* controller = nullptr;
  // A row that reads the keyboard itself, such as a key binding waiting for
  // its key: while one is set, the page's navigation keys do nothing.
  MenuItemBase* inputTaker = nullptr;

 private:
  void MoveUp(std::int32_t blocks, std::int32_t lastRows);
  void MoveDown(std::int32_t blocks, std::int32_t lastRows);
};

// A page built on demand, such as the scripts list or the update notice.
class MenuTemporary final : public MenuBase {
 public:
  explicit MenuTemporary(MenuItemTitle* title) : MenuBase(title) {}
  virtual void Destroy() { delete this; }
};

// The page of one script; its script rows reach the script through GetScript.
class MenuScript final : public MenuBase {
 public:
  MenuScript(MenuItemTitle* title, LuaScript* script) : MenuBase(title), script(script) {}
  virtual void Destroy() { delete this; }
  virtual LuaScript* GetScript() { return script; }

  LuaScript* script;
};
