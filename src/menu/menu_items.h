// The menu's rows: the polymorphic root, the title, the plain text row that
// every action row builds on, the row that opens a page and the on/off row.
// The virtual operations keep this slot order: destructor, GetKind, Draw,
// OnSelect, OnUpdate, GetText.
#pragma once

#include <cstdint>
#include <string>

#include "menu/menu_layout.h"

class MenuBase;

class MenuItemBase {
 public:
  explicit MenuItemBase(const MenuRowStyle& style = menu_layout::kRowStyle);
  virtual ~MenuItemBase() = default;
  MenuItemBase(const MenuItemBase&) = delete;
  MenuItemBase& operator=(const MenuItemBase&) = delete;

  // 0 base row, 1 title, 3 plain or action row, 4 on/off row, 5 row that opens a page.
  virtual std::int32_t GetKind() { return 0; }
  // Draws the row with its top-left corner at (x, y).
  virtual void Draw(float y, float x, bool selected);
  virtual void OnSelect() {}
  // Called every frame with the row's index in its page.
  virtual void OnUpdate(std::int32_t) {}
  virtual std::string GetText() { return std::string(); }

  // Posts the text as a notification through the row's page and its menu.
  void SetStatus(const std::string& text, std::int32_t ms);

  float width;
  float height;
  float textOffset;
  MenuColor bgColor;
  MenuColor textColor;
  MenuColor bgColorSelected;
  MenuColor textColorSelected;
  MenuBase* menu = nullptr;

 protected:
  MenuColor CurrentTextColor(bool selected) const { return selected ? textColorSelected : textColor; }
};

class MenuItemTitle : public MenuItemBase {
 public:
  explicit MenuItemTitle(std::string text) : MenuItemBase(menu_layout::kTitleStyle), text(std::move(text)) {}
  std::int32_t GetKind() override { return 1; }
  std::string GetText() override { return text; }

  std::string text;
};

class MenuItemDefault : public MenuItemBase {
 public:
  explicit MenuItemDefault(std::string text) : text(std::move(text)) {}
  std::int32_t GetKind() override { return 3; }
  std::string GetText() override { return text; }

  std::string text;
};

class MenuItemMenu : public MenuItemDefault {
 public:
  MenuItemMenu(std::string text, MenuBase* target) : MenuItemDefault(std::move(text)), target(target) {}
  std::int32_t GetKind() override { return 5; }
  void Draw(float y, float x, bool selected) override;
  void OnSelect() override;

  MenuBase* target;
};

class MenuItemSwitchable : public MenuItemDefault {
 public:
  MenuItemSwitchable(std::string text, bool state) : MenuItemDefault(std::move(text)), state(state) {}
  std::int32_t GetKind() override { return 4; }
  void Draw(float y, float x, bool selected) override;
  void OnSelect() override { state = !state; }

  bool state;
};
