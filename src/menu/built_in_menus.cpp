// The built-in page tree (main, settings, position, version manager, about);
// the pages built on demand are made beside the rows that open them
// (menu_actions.cpp). Every builder registers its page before adding rows, so the registration
// order is main, settings, position, version manager, about.
#include "core/settings_store.h"
#include "menu/menu_actions.h"
#include "menu/menu_controller.h"
#include "menu/menu_pages.h"
#include "updates/plugin_version.h"

namespace {

struct Credit {
  const char* text;
  const char* url;
};

// The components Tarvik is built on, with their project pages: every
// library in the players' zip is among them.
const Credit kCredits[] = {
    {"Tarvik: tarvik-dev", "https://github.com/tarvik-dev/tarvik"},
    {"LuaJIT: Mike Pall", "https://luajit.org/"},
    {"ScriptHookRDR2 & UI: Alexander Blade", "http://www.dev-c.com/rdr2/scripthookrdr2/"},
    {"NativeDB: alloc8or", "https://github.com/alloc8or/rdr3-nativedb-data"},
    {"JSON for Modern C++: Niels Lohmann", "https://github.com/nlohmann/json"},
    {"Easylogging++: amrayn", "https://github.com/amrayn/easyloggingpp"},
    // The other libraries the zip ships, whose licences are in Tarvik\licenses\.
    {"libcurl: Daniel Stenberg", "https://curl.se/"},
    {"zlib: Jean-loup Gailly & Mark Adler", "https://zlib.net/"},
    {"mingw-w64 runtime: the mingw-w64 project", "https://www.mingw-w64.org/"},
};

struct Position {
  const char* text;
  std::int32_t value;
};

const Position kPositions[] = {{"Left", 0}, {"Center", 1}, {"Right", 2}};

MenuBase* NewPage(MenuController& controller, const std::string& title) {
  auto* page = new MenuBase(new MenuItemTitle(title));
  controller.AddMenu(page);
  return page;
}

}  // namespace

MenuBase* MenuController::CreateMainMenu() {
  MenuBase* page = NewPage(*this, std::string("Tarvik ") + kPluginVersion);
  page->AddItem(new MenuItemScripts("Scripts"));
  page->AddItem(new MenuItemUpdates("Refresh scripts"));
  page->AddItem(new MenuItemMenu("Settings", CreateSettingsMenu()));
  page->AddItem(new MenuItemMenu("About", CreateAboutMenu()));
  return page;
}

MenuBase* MenuController::CreateSettingsMenu() {
  MenuBase* page = NewPage(*this, "Tarvik Settings");
  page->AddItem(new MenuItemSSwitch("Autorun feature enabled", "autorun", Settings.GetBool("autorun", true)));
  page->AddItem(new MenuItemSSwitch("Check for updates at startup", "auto_updates",
                                    Settings.GetBool("auto_updates", false)));
  page->AddItem(new MenuItemReloadDB("Reload NativeDB"));
  page->AddItem(new MenuItemMenu("Change menu position", CreatePositionMenu()));
  page->AddItem(new MenuItemToggleAll("Toggle all scripts"));
  page->AddItem(new MenuItemReloadAll("Reload all scripts"));
  page->AddItem(new MenuItemUnloadAll("Unload all scripts"));
  page->AddItem(new MenuItemMenu("Check for updates", CreateVersionMenu()));
  page->AddItem(new MenuItemSSwitch("Debugger server (for script editors)", "debugger",
                                    Settings.GetBool("debugger", false)));
  return page;
}

MenuBase* MenuController::CreatePositionMenu() {
  MenuBase* page = NewPage(*this, "Tarvik Settings");
  for (const Position& entry : kPositions) page->AddItem(new MenuItemPosition(entry.text, entry.value));
  return page;
}

MenuBase* MenuController::CreateVersionMenu() {
  MenuBase* page = NewPage(*this, "Version manager");
  page->AddItem(new MenuItemUpdateTK("Check for Tarvik updates"));
  page->AddItem(new MenuItemUpdateDB("Check for NativeDB updates"));
  return page;
}

MenuBase* MenuController::CreateAboutMenu() {
  MenuBase* page = NewPage(*this, std::string("About Tarvik ") + kPluginVersion);
  for (const Credit& credit : kCredits) page->AddItem(new MenuItemLink(credit.text, credit.url));
  return page;
}
