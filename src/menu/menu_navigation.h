// What a page and its rows ask of the menu they are registered with: to open
// a page on top, to close the top one, to post a notification and where the
// menu stands. MenuController provides it; pages and rows know only this, so
// that the calls run one way, from the controller down to its pages.
#pragma once

#include <cstdint>
#include <string>

class MenuBase;

class MenuNavigation {
 public:
  virtual void OpenMenu(MenuBase* page) = 0;
  virtual void CloseMenu() = 0;
  virtual void ShowNotification(const std::string& text, std::int32_t ms) = 0;
  virtual std::uint32_t GetPosition() const = 0;

 protected:
  ~MenuNavigation() = default;
};
