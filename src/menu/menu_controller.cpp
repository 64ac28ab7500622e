// Page registration, the open-page stack, input pacing, the per-frame step
// and the reclaiming of closed pages built on demand.
#include "menu/menu_controller.h"

#include <algorithm>

#include "menu/menu_natives.h"
#include "menu/menu_pages.h"
#include "menu/menu_layout.h"
#include "platform/win32.h"

MenuController::~MenuController() {
  for (const OnDemandPage& entry : onDemand) {
    menus.erase(std::remove(menus.begin(), menus.end(), entry.page), menus.end());
    entry.destroy(entry.page);
  }
  for (MenuBase* page : menus) delete page;
}

void MenuController::AddMenu(MenuBase* page) {
  if (page == nullptr || HasMenu(page)) return;
  page->controller = this;
  menus.push_back(page);
}

void MenuController::AddOnDemand(MenuBase* page, void (*destroy)(MenuBase*)) {
  if (page == nullptr || HasMenu(page)) return;
  AddMenu(page);
  onDemand.push_back({page, destroy});
}

void MenuController::AddOnDemandMenu(MenuTemporary* page) {
  AddOnDemand(page, [](MenuBase* done) { static_cast<MenuTemporary*>(done)->Destroy(); });
}

void MenuController::AddOnDemandMenu(MenuScript* page) {
  AddOnDemand(page, [](MenuBase* done) { static_cast<MenuScript*>(done)->Destroy(); });
}

bool MenuController::HasMenu(const MenuBase* page) const {
  return std::find(menus.begin(), menus.end(), page) != menus.end();
}

void MenuController::OpenMenu(MenuBase* page) {
  if (HasMenu(page)) stack.push_back(page);
}

void MenuController::CloseMenu() {
  if (!stack.empty()) stack.pop_back();
}

void MenuController::CloseMenus(std::uint32_t count) {
  if (count == 0) count = static_cast<std::uint32_t>(stack.size());
  for (std::uint32_t k = 0; k < count; ++k) CloseMenu();
}

void MenuController::SetPosition(std::uint32_t value) { position = value % menu_layout::kPositionCount; }

// The tick count wraps every 2^32 ms; the time left is measured modulo 2^32
// so that a delay ending just before the wrap does not hold input for weeks.
bool MenuController::IsInputDelayed() const {
  std::uint32_t left = inputTime - GetTickCount();
  return left != 0 && left <= inputDelay;
}

void MenuController::DelayInput(std::uint32_t ms) {
  inputTime = GetTickCount() + ms;
  inputDelay = ms;
}

void MenuController::Update() {
  if (MenuBase* top = TopMenu()) top->Draw();
  if (!IsInputDelayed()) {
    if (MenuBase* top = TopMenu()) {
      std::uint32_t delay = top->HandleInput();
      if (delay != 0) DelayInput(delay);
    }
  }
  for (MenuBase* page : menus) {
    for (std::size_t k = 0; k < page->items.size(); ++k) page->items[k]->OnUpdate(static_cast<std::int32_t>(k));
  }
  ReclaimClosedPages();
}

void MenuController::ShowNotification(const std::string& text, std::int32_t ms) { PostMenuNotification(text, ms); }

bool MenuController::IsOnStack(const MenuBase* page) const {
  return std::find(stack.begin(), stack.end(), page) != stack.end();
}

// Runs after the frame's menu step, so an action that closed its own page
// has returned before the page goes.
void MenuController::ReclaimClosedPages() {
  for (auto entry = onDemand.begin(); entry != onDemand.end();) {
    if (IsOnStack(entry->page)) {
      ++entry;
      continue;
    }
    menus.erase(std::remove(menus.begin(), menus.end(), entry->page), menus.end());
    entry->destroy(entry->page);
    entry = onDemand.erase(entry);
  }
}
