// The built-in pages against the real registry, settings, native database
// and update checks: the tree and its registration order, every row's action
// and every message, and the reclaiming of pages built on demand.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "core/settings_store.h"
#include "local_server.h"
#include "menu/menu_actions.h"
#include "menu/menu_natives.h"
#include "heap_in_use.h"
#include "menu_fixture.h"
#include "host/host.h"
#include "natives/native_db.h"
#include "runtime/script_registry.h"
#include "updates/background_checks.h"
#include "updates/update_worker.h"
#include "updates/updates_controller.h"

// Tests reach a script's state through it.
struct LuaScriptInspector {
  static lua_State* State(LuaScript& script) { return script.L; }
};

namespace {

constexpr const char kEnabledScript[] = "return { OnTick = function() end }";

std::vector<std::string> RowTexts(MenuBase* page) {
  std::vector<std::string> texts;
  for (MenuItemBase* row : page->items) texts.push_back(row->GetText());
  return texts;
}

class BuiltInMenus : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    controller_ = std::make_unique<MenuController>();
    main_ = controller_->CreateMainMenu();
    controller_->OpenMenu(main_);
  }
  void TearDown() override {
    // Before the rows go: a check's outcome is shown by its row.
    StopUpdateWorker();
    controller_.reset();
    unsetenv("TARVIK_TAGS_URL");
    unsetenv("TARVIK_NATIVEDB_URL");
    MenuTest::TearDown();
  }

  MenuBase* Page(int k) const { return controller_->menus[k]; }
  MenuBase* Top() const { return controller_->TopMenu(); }
  // Selects row k of the top page and runs the frame's menu step.
  void Select(int k) {
    Top()->items[k]->OnSelect();
    controller_->Update();
  }
  // Makes the deliveries of the running update check as the frame loop
  // does, until its last one; false when it has not ended in 20 s.
  static bool AwaitUpdateCheck() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (UpdateJobRunning() && std::chrono::steady_clock::now() < deadline) {
      DeliverUpdateResults();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !UpdateJobRunning();
  }
  // Selects an update check row of the top page and runs the frame's menu
  // step once the check has delivered what it found.
  void SelectCheck(int k) {
    Top()->items[k]->OnSelect();
    ASSERT_TRUE(AwaitUpdateCheck());
    controller_->Update();
  }
  std::string OnlyNotification() const {
    std::vector<std::string> texts = Notifications();
    return texts.size() == 1 ? texts[0] : "<" + std::to_string(texts.size()) + " notifications>";
  }
  void PointEndpointsAt(const std::string& base) const {
    setenv("TARVIK_TAGS_URL", (base + "/tags").c_str(), 1);
    setenv("TARVIK_NATIVEDB_URL", (base + "/natives.json").c_str(), 1);
  }
  std::string Unreachable() const { return "http://127.0.0.1:" + std::to_string(LocalServer::UnusedPort()); }

  std::unique_ptr<MenuController> controller_;
  MenuBase* main_ = nullptr;
};

TEST_F(BuiltInMenus, TreeInRegistrationOrder) {
  struct PageRows {
    const char* title;
    std::vector<std::string> rows;
    std::vector<int> kinds;
  };
  const PageRows pages[] = {
      {"Tarvik v0.2.0", {"Scripts", "Refresh scripts", "Settings", "About"}, {3, 3, 5, 5}},
      {"Tarvik Settings",
       {"Autorun feature enabled", "Check for updates at startup", "Reload NativeDB", "Change menu position",
        "Toggle all scripts", "Reload all scripts", "Unload all scripts", "Check for updates",
        "Debugger server (for script editors)"},
       {4, 4, 3, 5, 3, 3, 3, 5, 4}},
      {"Tarvik Settings", {"Left", "Center", "Right"}, {3, 3, 3}},
      {"Version manager", {"Check for Tarvik updates", "Check for NativeDB updates"}, {3, 3}},
      {"About Tarvik v0.2.0",
       {"Tarvik: tarvik-dev", "LuaJIT: Mike Pall", "ScriptHookRDR2 & UI: Alexander Blade", "NativeDB: alloc8or",
        "JSON for Modern C++: Niels Lohmann", "Easylogging++: amrayn", "libcurl: Daniel Stenberg",
        "zlib: Jean-loup Gailly & Mark Adler", "mingw-w64 runtime: the mingw-w64 project"},
       {3, 3, 3, 3, 3, 3, 3, 3, 3}},
  };
  ASSERT_EQ(controller_->menus.size(), 5u);
  EXPECT_EQ(Page(0), main_);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(pages[k].title);
    EXPECT_EQ(Page(k)->title->GetText(), pages[k].title);
    EXPECT_EQ(Page(k)->title->GetKind(), 1);
    EXPECT_EQ(RowTexts(Page(k)), pages[k].rows);
    std::vector<int> kinds;
    for (MenuItemBase* row : Page(k)->items) kinds.push_back(row->GetKind());
    EXPECT_EQ(kinds, pages[k].kinds);
    EXPECT_EQ(Page(k)->controller, controller_.get());
  }
  // The sub-menu rows open the pages built for them.
  const std::pair<MenuItemBase*, MenuBase*> links[] = {
      {Page(0)->items[2], Page(1)}, {Page(0)->items[3], Page(4)}, {Page(1)->items[3], Page(2)}, {Page(1)->items[7], Page(3)}};
  for (auto [row, target] : links) EXPECT_EQ(static_cast<MenuItemMenu*>(row)->target, target) << row->GetText();

  const char* const urls[] = {"https://github.com/tarvik-dev/tarvik", "https://luajit.org/",
                              "http://www.dev-c.com/rdr2/scripthookrdr2/",
                              "https://github.com/alloc8or/rdr3-nativedb-data", "https://github.com/nlohmann/json",
                              "https://github.com/amrayn/easyloggingpp", "https://curl.se/", "https://zlib.net/",
                              "https://www.mingw-w64.org/"};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(static_cast<MenuItemLink*>(Page(4)->items[k])->url, urls[k]);
}

TEST_F(BuiltInMenus, ScriptsListInNameOrderOrNoScriptsFound) {
  Select(0);
  ASSERT_NE(Top(), main_);
  EXPECT_EQ(Top()->title->GetText(), "Scripts list");
  EXPECT_EQ(RowTexts(Top()), std::vector<std::string>{"No scripts found"});
  ClearSeen();
  Select(0);
  EXPECT_TRUE(Notifications().empty());
  EXPECT_EQ(controller_->stack.size(), 2u) << "the row does nothing";
  controller_->CloseMenu();

  WriteScript("b.lua", kEnabledScript);
  WriteScript("A.lua", kEnabledScript);
  ASSERT_TRUE(TarvikScanScripts());
  Select(0);
  MenuBase* first = Top();
  EXPECT_EQ(RowTexts(first), (std::vector<std::string>{"A.lua", "b.lua", "All scripts: 0.000 ms per frame"}));
  first->items[2]->OnSelect();
  EXPECT_TRUE(Notifications().empty());
  EXPECT_EQ(Top(), first) << "the time row does nothing";
  first->selectedRow = 1;
  controller_->CloseMenu();
  Select(0);
  EXPECT_EQ(Top()->selectedRow, 0) << "a new list starts at its first row";
  EXPECT_EQ(controller_->menus.size(), 6u) << "the closed list was reclaimed, the open one is listed";
}

TEST_F(BuiltInMenus, ScriptPageRows) {
  WriteScript("A.lua", kEnabledScript);
  ASSERT_TRUE(TarvikScanScripts());
  Select(0);
  Select(0);
  MenuBase* page = Top();
  EXPECT_EQ(page->title->GetText(), "A.lua");
  EXPECT_EQ(RowTexts(page), (std::vector<std::string>{"Status: enabled, no errors", "Usage: [press to update] KB",
                                                      "Toggle", "Reload", "Unload", "Time: 0.000 ms per frame",
                                                      "Threads: 0", "Profile 10 s",
                                                      "Keys"}));
  LuaScript* script = Scripts.at("A.lua");
  EXPECT_EQ(static_cast<MenuScript*>(page)->GetScript(), script);

  ClearSeen();
  Select(1);
  EXPECT_TRUE(std::regex_match(page->items[1]->GetText(), std::regex(R"(Usage: [0-9]+\.[0-9]{6} KB)")))
      << page->items[1]->GetText();
  Select(2);
  EXPECT_FALSE(script->IsEnabled());
  EXPECT_EQ(page->items[0]->GetText(), "Status: disabled, no errors");
  Select(2);
  EXPECT_TRUE(script->IsEnabled());
  EXPECT_TRUE(Notifications().empty()) << "usage and toggle show no message";

  Select(3);
  EXPECT_EQ(OnlyNotification(), "Script successfully reloaded");
  WriteScript("A.lua", "error('broken')");
  ClearSeen();
  Select(3);
  EXPECT_EQ(OnlyNotification(), "Failed to reload script, see logs");
  EXPECT_EQ(page->items[0]->GetText(), "Status: disabled, with errors");
}

// advance(ns) moves the test counter on, as if the script ran that long.
int Advance(lua_State* L) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  PlatformSetPerformanceCounter(now.QuadPart + static_cast<LONGLONG>(luaL_checknumber(L, 1)));
  return 0;
}

// The time rows against a counter the test moves: each is computed when it
// is drawn, and selecting it does nothing.
TEST_F(BuiltInMenus, TimeRowsShowTheAverageOfTheLastSixtyTicks) {
  PlatformSetPerformanceCounter(1000000000);
  WriteScript("A.lua", "return { OnTick = function() advance(step) end }");
  ASSERT_TRUE(TarvikScanScripts());
  LuaScript* script = Scripts.at("A.lua");
  lua_State* L = LuaScriptInspector::State(*script);
  lua_pushcfunction(L, Advance);
  lua_setglobal(L, "advance");
  auto tick = [&](double ns, int times) {
    lua_pushnumber(L, ns);
    lua_setglobal(L, "step");
    for (int i = 0; i < times; ++i) script->OnTick();
  };
  Select(0);
  MenuBase* list = Top();
  Select(0);
  MenuBase* page = Top();
  MenuItemBase* time = page->items[5];
  EXPECT_EQ(time->GetText(), "Time: 0.000 ms per frame");
  tick(1234567, 1);
  EXPECT_EQ(time->GetText(), "Time: 1.235 ms per frame");
  tick(1234567, 59);
  tick(2000000, 30);
  EXPECT_EQ(time->GetText(), "Time: 1.617 ms per frame");
  tick(2000000, 30);
  EXPECT_EQ(time->GetText(), "Time: 2.000 ms per frame") << "only the last 60 ticks count";
  ClearSeen();
  time->OnSelect();
  EXPECT_EQ(Top(), page);
  EXPECT_TRUE(Notifications().empty());

  // The frame loop's figure: two frames of 1.5 and 2.25 ms.
  ScriptFrameTimes.Add(1500000);
  ScriptFrameTimes.Add(2250000);
  EXPECT_EQ(list->items.back()->GetText(), "All scripts: 1.875 ms per frame");
  ScriptFrameTimes = TickTimes();
  PlatformUseSystemPerformanceCounter();
}

TEST_F(BuiltInMenus, UnloadReturnsToTheMainPageAndForgetsTheScript) {
  WriteScript("A.lua", kEnabledScript);
  WriteScript("b.lua", kEnabledScript);
  ASSERT_TRUE(TarvikScanScripts());
  Select(0);
  Select(0);
  ClearSeen();
  Select(4);
  EXPECT_EQ(OnlyNotification(), "Script successfully unloaded");
  EXPECT_EQ(controller_->stack, std::vector<MenuBase*>{main_});
  EXPECT_EQ(Scripts.count("A.lua"), 0u);
  EXPECT_EQ(controller_->menus.size(), 5u) << "the list and the script page are gone";
  Select(0);
  EXPECT_EQ(RowTexts(Top()), (std::vector<std::string>{"b.lua", "All scripts: 0.000 ms per frame"}));
}

TEST_F(BuiltInMenus, RefreshScripts) {
  WriteScript("new.lua", kEnabledScript);
  Select(1);
  EXPECT_EQ(OnlyNotification(), "Scripts list updated");
  EXPECT_EQ(Scripts.count("new.lua"), 1u);
  std::filesystem::remove_all("Tarvik/Scripts");
  ClearSeen();
  Select(1);
  EXPECT_EQ(OnlyNotification(), "Failed to iterate scripts directory");
}

TEST_F(BuiltInMenus, SwitchesFlipTheirSettings) {
  controller_.reset();
  WriteSettings(R"({"autorun": false})");
  controller_ = std::make_unique<MenuController>();
  main_ = controller_->CreateMainMenu();
  controller_->OpenMenu(Page(1));
  ClearSeen();
  controller_->Update();
  std::vector<std::string> texts = DrawnTexts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[2], "[N]") << "autorun as the file has it";
  EXPECT_EQ(texts[4], "[N]") << "auto_updates missing: its default";

  Select(1);
  Select(0);
  auto* updates = static_cast<MenuItemSSwitch*>(Page(1)->items[1]);
  EXPECT_TRUE(updates->state);
  EXPECT_TRUE(static_cast<MenuItemSSwitch*>(Page(1)->items[0])->state);
  EXPECT_TRUE(Settings.GetBool("auto_updates", false));
  EXPECT_TRUE(Settings.GetBool("autorun", false));
  ClearSeen();
  controller_->Update();
  texts = DrawnTexts();
  EXPECT_EQ(texts[2], "[Y]");
  EXPECT_EQ(texts[4], "[Y]");
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(BuiltInMenus, PositionRowsStoreThePosition) {
  controller_->OpenMenu(Page(2));
  Select(2);
  EXPECT_EQ(controller_->GetPosition(), 2u);
  EXPECT_EQ(Settings.GetInt("menu_position", -1), 2);
  EXPECT_EQ(Top(), Page(2)) << "the page stays open";
  ClearSeen();
  controller_->Update();
  std::vector<SeenCall> seen = Seen();
  ASSERT_GT(seen.size(), 6u);
  const SeenCall& titleRect = seen[6];
  ASSERT_EQ(titleRect.hash, menu_natives::kDrawRect);
  EXPECT_NEAR(SlotFloat(titleRect.slots[0]) + SlotFloat(titleRect.slots[2]) / 2, 1.0, 1e-6) << "at the right edge";
  Select(0);
  EXPECT_EQ(controller_->GetPosition(), 0u);
  EXPECT_EQ(Settings.GetInt("menu_position", -1), 0);
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(BuiltInMenus, ReloadNativeDB) {
  controller_->OpenMenu(Page(1));
  std::filesystem::copy_file(TARVIK_TEST_FIXTURES "/natives_small.json", "Tarvik/Natives.json");
  Select(2);
  EXPECT_EQ(OnlyNotification(), "Natives database has been reloaded");
  EXPECT_GT(NativeDB.count, 0);
  EXPECT_TRUE(std::filesystem::exists("Tarvik/Definitions/PLAYER.lua")) << "the editor definitions follow the reload";
  const std::pair<const char*, const char*> broken[] = {
      {"[1, 2]", "Failed to parse natives.json: 2"}, {R"({"NS": 1})", "Failed to parse natives.json: 3"}};
  for (auto [content, message] : broken) {
    WriteFile("Tarvik/Natives.json", content);
    ClearSeen();
    Select(2);
    EXPECT_EQ(OnlyNotification(), message);
  }
  std::filesystem::remove("Tarvik/Natives.json");
  ClearSeen();
  Select(2);
  EXPECT_EQ(OnlyNotification(), "Failed to parse natives.json: 1");
}

TEST_F(BuiltInMenus, BulkScriptRows) {
  WriteSettings(R"({"autorun": false})");
  WriteScript("A.lua", kEnabledScript);
  WriteScript("b.lua", kEnabledScript);
  ASSERT_TRUE(TarvikScanScripts());
  controller_->OpenMenu(Page(1));
  auto enabled = [] {
    return std::vector<bool>{Scripts.at("A.lua")->IsEnabled(), Scripts.at("b.lua")->IsEnabled()};
  };
  ASSERT_EQ(enabled(), (std::vector<bool>{false, false})) << "listed, not loaded";

  Select(4);
  EXPECT_EQ(OnlyNotification(), "All scripts have been stopped");
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false}));
  ClearSeen();
  Select(4);
  EXPECT_EQ(OnlyNotification(), "All scripts were running");
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true})) << "scripts without a callback table are loaded first";

  Scripts.at("A.lua")->SetEnabled(false);
  ClearSeen();
  Select(5);
  EXPECT_EQ(OnlyNotification(), "All scripts were reloaded");
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));

  ClearSeen();
  Select(6);
  EXPECT_EQ(OnlyNotification(), "All scripts were unloaded");
  EXPECT_TRUE(Scripts.empty());
}

TEST_F(BuiltInMenus, LinksOpenTheirAddressWithoutAShell) {
  // A stand-in for the system's URL opener records the arguments it gets.
  WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  ASSERT_EQ(chmod("bin/xdg-open", 0755), 0);
  std::string path = folder_ + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", path.c_str(), 1);
  controller_->OpenMenu(Page(4));
  Select(3);
  controller_->ShowUpdateMenu("v1.0.0 $(touch pwned); x");
  Select(0);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(Notifications(), std::vector<std::string>(2, "Link will be opened in your default browser in a few moments..."));
  std::ifstream opened(folder_ + "/bin/opened");
  std::string content((std::istreambuf_iterator<char>(opened)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content,
            "1\nhttps://github.com/alloc8or/rdr3-nativedb-data\n"
            "1\nhttps://github.com/tarvik-dev/tarvik/releases/tag/v1.0.0%20%24%28touch%20pwned%29%3B%20x\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(BuiltInMenus, PluginUpdateCheck) {
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  PointEndpointsAt(server.Url(""));
  controller_->OpenMenu(Page(3));
  MenuBase* versions = Top();

  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}])"});
  SelectCheck(0);
  EXPECT_EQ(OnlyNotification(), "v0.2.0") << "no newer release: the check's own text";
  EXPECT_EQ(Top(), versions);

  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0/../../x?y#z"}, {"name": "v0.2.0"}])"});
  ClearSeen();
  SelectCheck(0);
  EXPECT_TRUE(Notifications().empty());
  ASSERT_NE(Top(), versions);
  EXPECT_EQ(Top()->title->GetText(), "Tarvik update v0.3.0/../../x?y#z found!");
  ASSERT_EQ(RowTexts(Top()), std::vector<std::string>{"Open download page"});
  EXPECT_EQ(static_cast<MenuItemLink*>(Top()->items[0])->url,
            "https://github.com/tarvik-dev/tarvik/releases/tag/v0.3.0%2F..%2F..%2Fx%3Fy%23z");
  controller_->CloseMenu();
  controller_->Update();
  EXPECT_EQ(Top(), versions) << "back returns to the version manager";
  EXPECT_EQ(controller_->menus.size(), 5u);

  PointEndpointsAt(Unreachable());
  std::string expected;
  Updates.CheckPluginUpdate(expected);
  ClearSeen();
  SelectCheck(0);
  EXPECT_EQ(OnlyNotification(), expected);
  EXPECT_NE(expected, "");
}

TEST_F(BuiltInMenus, NativeDBUpdate) {
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  PointEndpointsAt(server.Url(""));
  controller_->OpenMenu(Page(3));
  std::ifstream fixture(TARVIK_TEST_FIXTURES "/natives_small.json");
  std::string database((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());

  server.Reply("/natives.json", {200, {{"ETag", "\"one\""}}, database});
  SelectCheck(1);
  EXPECT_EQ(OnlyNotification(), "NativeDB updated and reloaded successfully!");
  EXPECT_GT(NativeDB.count, 0);

  // A reply that is no database is refused by the update: its message.
  server.Reply("/natives.json", {200, {{"ETag", "\"two\""}}, R"({"NS": 1})"});
  ClearSeen();
  SelectCheck(1);
  std::string refused;
  EXPECT_FALSE(Updates.UpdateNativeDB(refused));
  EXPECT_EQ(OnlyNotification(), refused);
  EXPECT_NE(refused, "");

  server.Reply("/natives.json", {304, {}, ""});
  ClearSeen();
  SelectCheck(1);
  EXPECT_EQ(OnlyNotification(), "You already have the latest version of NativeDB");
}

// A check row runs its check on the update worker: the menu goes on while
// the server is slow, and a second press of either row while it runs starts
// nothing and says so.
TEST_F(BuiltInMenus, CheckRowsWhileACheckRuns) {
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  PointEndpointsAt(server.Url(""));
  ScriptedReply slow{200, {}, R"([{"name": "v0.2.0"}])"};
  slow.delaySeconds = 1;
  server.Reply("/tags", slow);
  controller_->OpenMenu(Page(3));
  MenuBase* versions = Top();

  Select(0);
  EXPECT_TRUE(UpdateJobRunning());
  EXPECT_TRUE(Notifications().empty()) << "the press returned before the server answered";
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    ClearSeen();
    Select(row);
    EXPECT_EQ(OnlyNotification(), kUpdateCheckRunning);
  }

  ClearSeen();
  ASSERT_TRUE(AwaitUpdateCheck());
  controller_->Update();
  EXPECT_EQ(OnlyNotification(), "v0.2.0");
  EXPECT_EQ(Top(), versions);
  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u) << "the presses while it ran started no check";
  EXPECT_EQ(requests[0].path, "/tags");

  // Once it has ended, a row starts a check again.
  server.Reply("/tags", {200, {}, R"([{"name": "v0.2.0"}])"});
  ClearSeen();
  SelectCheck(0);
  EXPECT_EQ(OnlyNotification(), "v0.2.0");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(BuiltInMenus, PagesBuiltOnDemandAreReclaimedOnceClosed) {
  WriteScript("A.lua", kEnabledScript);
  ASSERT_TRUE(TarvikScanScripts());
  MenuBase* settings = Page(1);
  settings->selectedRow = 5;
  auto openAndClose = [&] {
    Select(0);                   // the scripts list
    Select(0);                   // the script page
    Select(1);                   // measure its usage
    controller_->ShowUpdateMenu("v9.0.0");
    controller_->Update();
    controller_->CloseMenus(3);  // the notice, the script page, the list
    controller_->Update();
    controller_->OpenMenu(settings);
    controller_->Update();
    controller_->CloseMenu();
  };
  // The test's own record of native calls would grow; the menu's must not.
  host::SetCallObserver(nullptr);
  host::ClearNatives();
  for (int k = 0; k < 20; ++k) openAndClose();
  size_t before = HeapInUse();
  for (int k = 0; k < 1000; ++k) {
    openAndClose();
    ASSERT_EQ(controller_->menus.size(), 5u) << "after " << k;
  }
  size_t after = HeapInUse();
  // Each round builds three pages of about a kilobyte; kept, they would add megabytes.
  EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
  EXPECT_EQ(controller_->stack, std::vector<MenuBase*>{main_});
  EXPECT_EQ(settings->selectedRow, 5) << "a permanent page keeps its selection";
}

}  // namespace
