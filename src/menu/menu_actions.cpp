// What each built-in row does when selected, and the messages it shows; and
// the pages built on demand that rows open: the scripts list and the update
// notice.
#include "menu/menu_actions.h"

#include <cstdio>

#include "core/display_text.h"
#include "core/logging.h"
#include "core/settings_store.h"
#include "definitions/definitions_folder.h"
#include "menu/menu_controller.h"
#include "menu/menu_layout.h"
#include "menu/menu_keys.h"
#include "menu/menu_pages.h"
#include "natives/native_db.h"
#include "natives/native_names.h"
#include "platform/win32.h"
#include "runtime/script_profile.h"
#include "runtime/script_registry.h"
#include "updates/endpoints.h"
#include "updates/updates_controller.h"
#include "updates/background_checks.h"

namespace {

constexpr int kShowWindow = 5;  // SW_SHOW
// Two characters put in front of a script's name in the scripts list; they come on top of the
// name's own limit, kRowNameCharacters.
constexpr char kErrorMarker[] = "! ";

// The built-in pages are registered with the one MenuController only.
MenuController* ControllerOf(const MenuItemBase& row) {
  // The cast is unchecked, so it holds only while every page with these rows belongs to a
  // MenuController. Null means that the row is on no page or its page has no controller, and
  // callers test for that.
  return row.menu != nullptr ? static_cast<MenuController*>(row.menu->controller) : nullptr;
}

// Rows of a script's page are only ever placed on a MenuScript.
LuaScript* ScriptOf(const MenuItemBase& row) { return static_cast<MenuScript*>(row.menu)->GetScript(); }

// Milliseconds with three decimals, as the time rows show them.
std::string FrameTimeText(double ms) {
  char text[64];
  // The size limit cuts an extremely large value short instead of overrunning the buffer. For
  // example, 0.0164 gives "0.016 ms per frame".
  std::snprintf(text, sizeof text, "%.3f", ms);
  return std::string(text) + " ms per frame";
}

}  // namespace

void MenuItemLink::OnSelect() {
  // The null verb asks Windows for the default action, which for a web address is to open it in
  // the registered browser.
  ShellExecuteA(nullptr, nullptr, url.c_str(), nullptr, nullptr, kShowWindow);
  SetStatus("Link will be opened in your default browser in a few moments...", kMenuStatusMs);
}

void MenuItemScripts::OnSelect() {
  MenuController* controller = ControllerOf(*this);
  if (controller == nullptr) return;
  // The list is built anew at each selection, so it shows the scripts known at that moment; a list
  // already open gains no rows from a later scan.
  controller->OpenMenu(controller->CreateScriptsMenu());
}

void MenuItemUpdates::OnSelect() {
  bool listed = TarvikScanScripts();
  SetStatus(listed ? "Scripts list updated" : "Failed to iterate scripts directory", kMenuStatusMs);
}

// Called after the setting was changed. It leaves the row's status alone when saving is possible;
// otherwise the reason goes to both the log and the row.
void SayIfSettingsCannotBeSaved(MenuItemBase& row) {
  std::string problem;
  if (Settings.CanSave(problem)) return;
  LOG(WARNING) << "Settings could not be saved: " << problem;
  row.SetStatus("Settings could not be saved: " + problem, kMenuStatusMs);
}

void MenuItemPosition::OnSelect() {
  Settings.SetInt("menu_position", position);
  SayIfSettingsCannotBeSaved(*this);
  // The menu moves even when the setting cannot be saved. The built-in rows carry 0, 1 or 2, so
  // the cast to unsigned loses nothing.
  if (MenuController* controller = ControllerOf(*this)) controller->SetPosition(static_cast<std::uint32_t>(position));
}

void MenuItemScript::OnSelect() {
  MenuController* controller = ControllerOf(*this);
  // Tested before the page is allocated, as without a controller nothing would take the page over.
  if (controller == nullptr) return;
  auto* page = new MenuScript(new MenuItemTitle(display_text::OneLineName(text, menu_layout::kTitleNameCharacters)),
                              script);
  // Registered before its rows are added, in the same order as the built-in pages, and opened only
  // once all rows are there.
  controller->AddOnDemandMenu(page);
  page->AddItem(new MenuItemStatus("Status: "));
  page->AddItem(new MenuItemUsage("Usage: "));
  page->AddItem(new MenuItemToggle("Toggle"));
  page->AddItem(new MenuItemReload("Reload"));
  page->AddItem(new MenuItemUnload("Unload"));
  page->AddItem(new MenuItemTime("Time: "));
  page->AddItem(new MenuItemThreads("Threads: "));
  page->AddItem(new MenuItemProfile("Profile 10 s"));
  page->AddItem(new MenuItemKeys("Keys"));
  controller->OpenMenu(page);
}

std::string MenuItemScript::GetText() {
  // The error state is asked for at each call, so the marker comes and goes without the list being
  // rebuilt.
  return (script->HasError() ? kErrorMarker : "") + display_text::OneLineName(text, menu_layout::kRowNameCharacters);
}

std::string MenuItemStatus::GetText() {
  const LuaScript* script = ScriptOf(*this);
  // An enabled script that has failed reads "Status: enabled, with errors": the two states are
  // independent.
  return text + (script->IsEnabled() ? "enabled," : "disabled,") + (script->HasError() ? " with errors" : " no errors");
}

// Memory is measured only when the row is selected; GetText repeats the stored figure until the
// next selection. "%f" gives six decimals, so 512.5 shows as "512.500000 KB".
void MenuItemUsage::OnSelect() {
  char measured[64];
  std::snprintf(measured, sizeof measured, "%f", static_cast<double>(ScriptOf(*this)->GetMemoryUsage()));
  usage = measured;
}

std::string MenuItemUsage::GetText() { return text + usage + " KB"; }

std::string MenuItemTime::GetText() { return text + FrameTimeText(ScriptOf(*this)->GetAverageTickMs()); }

std::string MenuItemThreads::GetText() { return text + std::to_string(ScriptOf(*this)->GetThreadCount()); }

// This row stands on the scripts list, which is no MenuScript, so it must not use ScriptOf; it
// reads the figure shared by all scripts instead.
std::string MenuItemFrameTime::GetText() { return text + FrameTimeText(ScriptFrameTimes.AverageMs()); }

void MenuItemKeys::OnSelect() {
  if (MenuController* controller = ControllerOf(*this)) OpenKeysMenu(*controller, ScriptOf(*this));
}

std::string MenuItemProfile::GetText() {
  // Only the page of the script being profiled shows "Profile 10 s: running"; other scripts' pages
  // keep the plain text.
  return ProfiledScript() == ScriptOf(*this) ? text + ": running" : text;
}

// The controller outlives every profile, so the notification can reach it
// after this page has closed.
void MenuItemProfile::OnSelect() {
  LuaScript* script = ScriptOf(*this);
  MenuNavigation* navigation = ControllerOf(*this);
  ProfileNotifier notify = [navigation](const std::string& message) {
    if (navigation != nullptr) navigation->ShowNotification(message, kMenuStatusMs);
  };
  std::string file = script->GetFileName();
  switch (StartScriptProfile(*script, std::move(notify))) {
    case ProfileStart::kStarted: SetStatus("Profiling " + file + " for 10 s", kMenuStatusMs); return;
    case ProfileStart::kBusy:
      // Relies on kBusy being returned only while a script is being profiled, since
      // ProfiledScript() is dereferenced without a test.
      SetStatus("Already profiling " + ProfiledScript()->GetFileName() + ": wait for its profile", kMenuStatusMs);
      return;
    case ProfileStart::kNoState: SetStatus(file + " cannot be profiled: it has no Lua state", kMenuStatusMs); return;
    case ProfileStart::kInUse:
      SetStatus(file + " cannot be profiled: the profiler is in use by " + ProfilerInUseBy(), kMenuStatusMs);
      return;
  }
}

void MenuItemToggle::OnSelect() {
  LuaScript* script = ScriptOf(*this);
  script->SetEnabled(!script->IsEnabled());
}

void MenuItemReload::OnSelect() {
  // Loads into the same LuaScript object, so this page and the list beneath it keep a valid
  // pointer and stay open, unlike after an unload.
  bool loaded = ScriptOf(*this)->Load();
  SetStatus(loaded ? "Script successfully reloaded" : "Failed to reload script, see logs", kMenuStatusMs);
}

// The script page and the scripts list beneath it hold the script, so both
// close; the controller reclaims them once this step is over.
void MenuItemUnload::OnSelect() {
  // Fetched first, while the row and its page are certainly intact. The script pointer is not used
  // again after UnloadScript.
  MenuController* controller = ControllerOf(*this);
  UnloadScript(ScriptOf(*this));
  SetStatus("Script successfully unloaded", kMenuStatusMs);
  if (controller != nullptr) controller->CloseMenus(2);
}

void MenuItemSSwitch::OnSelect() {
  // The row takes the state that Toggle returns instead of flipping its own, so that it follows
  // the stored setting.
  state = Settings.Toggle(key, defaultValue);
  SayIfSettingsCannotBeSaved(*this);
}

void MenuItemReloadDB::OnSelect() {
  // The names must be taken before Load replaces them, as RecordReplacement works from the earlier
  // set. After a nonzero result neither the record nor the editor definitions are touched.
  KnownNames before = NamesBeforeReplacement();
  std::int32_t result = NativeDB.Load();
  if (result == 0) RecordReplacement(before);
  if (result == 0) UpdateEditorDefinitions(NativeDB);
  SetStatus(result == 0 ? "Natives database has been reloaded" : "Failed to parse natives.json: " + std::to_string(result),
            kMenuStatusMs);
}

void MenuItemToggleAll::OnSelect() {
  // The flag is the row's own and is not read from the scripts, so toggling one script on its page
  // does not change it. All scripts are given the same state, not each flipped.
  state = !state;
  SetStatus(state ? "All scripts were running" : "All scripts have been stopped", kMenuStatusMs);
  SetAllScriptsEnabled(state);
}

void MenuItemReloadAll::OnSelect() {
  SetStatus("All scripts were reloaded", kMenuStatusMs);
  ReloadAllScripts();
}

// Closes no page, unlike the unload of a single script: this row is on the settings page, whose
// rows hold no script.
void MenuItemUnloadAll::OnSelect() {
  SetStatus("All scripts were unloaded", kMenuStatusMs);
  UnloadAllScripts();
}

// The check runs on the update worker; its outcome shows when it arrives.
// The row lives on a permanent page, so it is there to show it.
void MenuItemUpdateTK::OnSelect() {
  UpdateCheckCallbacks callbacks;
  callbacks.plugin = [this](bool newer, const std::string& message) {
    // The message has two meanings: without a newer version it is the text to show, with one it is
    // the version itself, which ShowUpdateMenu puts into its title and link.
    if (!newer) {
      SetStatus(message, kMenuStatusMs);
      return;
    }
    if (MenuController* controller = ControllerOf(*this)) controller->ShowUpdateMenu(message);
  };
  if (!StartUpdateChecks(std::move(callbacks))) SetStatus(kUpdateCheckRunning, kMenuStatusMs);
}

void MenuItemUpdateDB::OnSelect() {
  UpdateCheckCallbacks callbacks;
  callbacks.nativeDB = [this](bool updated, const std::string& message) {
    if (!updated) {
      SetStatus(message, kMenuStatusMs);
      return;
    }
    // The updated database still has to be loaded into the running plugin, in the same order as in
    // MenuItemReloadDB: names first, then Load, then the record and definitions on success only.
    KnownNames before = NamesBeforeReplacement();
    std::int32_t result = NativeDB.Load();
    if (result == 0) RecordReplacement(before);
    if (result == 0) UpdateEditorDefinitions(NativeDB);
    SetStatus(result == 0 ? "NativeDB updated and reloaded successfully!"
                          : "Failed to reload NativeDB, error code: " + std::to_string(result),
              kMenuStatusMs);
  };
  if (!StartUpdateChecks(std::move(callbacks))) SetStatus(kUpdateCheckRunning, kMenuStatusMs);
}

MenuTemporary* MenuController::CreateScriptsMenu() {
  auto* page = new MenuTemporary(new MenuItemTitle("Scripts list"));
  AddOnDemandMenu(page);
  for (auto& entry : Scripts) page->AddItem(new MenuItemScript(entry.first, entry.second));
  // An empty list gets a placeholder row and no frame time; three scripts give four rows, the last
  // being the time of all.
  if (Scripts.empty()) {
    page->AddItem(new MenuItemDefault("No scripts found"));
  } else {
    page->AddItem(new MenuItemFrameTime("All scripts: "));
  }
  return page;
}

// Expects the bare version: "1.2.0" makes the title "Tarvik update 1.2.0 found!", and the same
// text goes to ReleasePageUrl.
void MenuController::ShowUpdateMenu(const std::string& version) {
  auto* page = new MenuTemporary(new MenuItemTitle("Tarvik update " + version + " found!"));
  AddOnDemandMenu(page);
  page->AddItem(new MenuItemLink("Open download page", ReleasePageUrl(version)));
  OpenMenu(page);
}
