// Drawing of the framework rows, the sub-menu row's action and status messages.
#include "menu/menu_items.h"

#include "menu/menu_natives.h"
#include "menu/menu_pages.h"

using namespace menu_layout;

MenuItemBase::MenuItemBase(const MenuRowStyle& style)
    : width(style.width),
      height(style.height),
      textOffset(style.textOffset),
      bgColor(style.bgColor),
      textColor(style.textColor),
      bgColorSelected(style.bgColorSelected),
      textColorSelected(style.textColorSelected) {}

// The text goes to the game before its rectangle.
void MenuItemBase::Draw(float y, float x, bool selected) {
  // GetText is virtual and asked for at every draw, so a row that overrides it shows its current
  // value each frame. The height also sets the text size: 0.05 * 8 gives a scale of 0.4.
  SetMenuTextStyle(CurrentTextColor(selected), height);
  DrawMenuText(x + textOffset, y + height / kTextDrop, GetText());
  DrawMenuRect(x, y, width, height, selected ? bgColorSelected : bgColor);
}

// A row that is on no page, or whose page has no controller, drops the message silently.
void MenuItemBase::SetStatus(const std::string& text, std::int32_t ms) {
  if (menu == nullptr || menu->controller == nullptr) return;
  menu->controller->ShowNotification(text, ms);
}

void MenuItemMenu::Draw(float y, float x, bool selected) {
  MenuItemBase::Draw(y, x, selected);
  MenuColor marker = CurrentTextColor(selected);
  // Halving keeps the marker fainter than the row's text: 150 becomes 75, and 200 on a selected
  // row becomes 100.
  marker.alpha = static_cast<std::uint8_t>(marker.alpha / 2);
  SetMenuTextStyle(marker, height);
  DrawMenuText(x + width - width / kSubMenuMarkerX, y + height / kSubMenuMarkerY, kSubMenuMarker);
}

void MenuItemMenu::OnSelect() {
  if (menu == nullptr || menu->controller == nullptr) return;
  // OpenMenu ignores a target that is not registered, null included, so such a row does nothing.
  menu->controller->OpenMenu(target);
}

void MenuItemSwitchable::Draw(float y, float x, bool selected) {
  MenuItemBase::Draw(y, x, selected);
  MenuColor marker = CurrentTextColor(selected);
  // The divisor is a fraction, so the division runs in float and the cast truncates: 150 / 1.1 =
  // 136.4 gives 136.
  marker.alpha = static_cast<std::uint8_t>(static_cast<float>(marker.alpha) / kSwitchMarkerAlphaDivisor);
  SetMenuTextStyle(marker, height);
  DrawMenuText(x + width - width / kSwitchMarkerX, y + height / kSwitchMarkerY, state ? kOnMarker : kOffMarker);
}
