// The one menu object: every registered page, the stack of open pages (only
// the top one is drawn and given keys), the input delay and the position.
// Pages built on demand are reclaimed once they are closed; permanent pages
// stay registered for the whole run and keep their selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "menu/menu_navigation.h"

class MenuBase;
class MenuScript;
class MenuTemporary;

class MenuController final : public MenuNavigation {
 public:
  MenuController() = default;
  ~MenuController();
  MenuController(const MenuController&) = delete;
  MenuController& operator=(const MenuController&) = delete;

  void AddMenu(MenuBase* page);
  // Registers a page built on demand: it is destroyed at the end of the
  // first Update that finds it closed.
  void AddOnDemandMenu(MenuTemporary* page);
  void AddOnDemandMenu(MenuScript* page);
  bool HasMenu(const MenuBase* page) const;
  void OpenMenu(MenuBase* page) override;
  void CloseMenu() override;
  // Closes that many pages from the top; 0 closes every open page.
  void CloseMenus(std::uint32_t count);
  bool IsOpen() const { return !stack.empty(); }
  MenuBase* TopMenu() const { return stack.empty() ? nullptr : stack.back(); }
  void SetPosition(std::uint32_t value);
  std::uint32_t GetPosition() const override { return position; }
  bool IsInputDelayed() const;
  void DelayInput(std::uint32_t ms);

  // Per frame: draws the top page, handles its keys, runs every row's hook,
  // then reclaims closed pages built on demand.
  void Update();
  void ShowNotification(const std::string& text, std::int32_t ms) override;

  // The built-in pages (built_in_menus.cpp; the two built on demand in
  // menu_actions.cpp, beside the rows that open them). Each registers its
  // page before adding rows.
  MenuBase* CreateMainMenu();
  MenuBase* CreateSettingsMenu();
  MenuBase* CreatePositionMenu();
  MenuBase* CreateVersionMenu();
  MenuBase* CreateAboutMenu();
  MenuTemporary* CreateScriptsMenu();
  // Builds the notice of a newer release and opens it on top.
  void ShowUpdateMenu(const std::string& version);

  std::vector<MenuBase*> menus;
  std::vector<MenuBase*> stack;
  std::uint32_t inputTime = 0;
  std::uint32_t position = 0;

 private:
  // The length of the last delay: input waits while less than this is left.
  std::uint32_t inputDelay = 0;
  struct OnDemandPage {
    MenuBase* page;
    void (*destroy)(MenuBase* page);
  };
  void AddOnDemand(MenuBase* page, void (*destroy)(MenuBase* page));
  bool IsOnStack(const MenuBase* page) const;
  void ReclaimClosedPages();

  std::vector<OnDemandPage> onDemand;
};
