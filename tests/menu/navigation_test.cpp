// Page navigation: blocks of 11 rows with wrap-around, the priority of the
// four menu keys, Control with Enter and the arrows, and the pacing of held keys.
#include <vector>

#include "core/key_states.h"

#include "menu_fixture.h"

namespace {

// Windows virtual-key codes; a numpad digit is 0x60 plus the digit, so numpad 5 is 0x65.
constexpr DWORD kNumpad0 = 0x60, kNumpad2 = 0x62, kNumpad5 = 0x65, kNumpad8 = 0x68;
constexpr DWORD kBack = 0x08, kControl = 0x11, kReturn = 0x0D, kUp = 0x26, kDown = 0x28;

// Makes a selection observable by incrementing the test's own counter, which has to outlive the
// row.
class CountingRow : public MenuItemDefault {
 public:
  explicit CountingRow(int* selections) : MenuItemDefault("counting"), selections_(selections) {}
  void OnSelect() override { ++*selections_; }

 private:
  int* selections_;
};

using Navigation = MenuTest;

// pageIndex is the block and selectedRow the row inside it, so with 12 rows block 0 holds rows 0
// to 10 and block 1 holds just row 0.
TEST_F(Navigation, MovesThroughBlocksOfElevenAndWraps) {
  struct Case {
    int rows;
    int page, row;
    DWORD key;
    int wantPage, wantRow;
  };
  // Moving up from the first row lands on the last row that exists: 12 rows give 1:0, while 22
  // rows give 1:10. A page with a single row stays at 0:0 but still plays the sound and returns
  // the delay.
  const Case cases[] = {
      {1, 0, 0, kNumpad2, 0, 0},   {1, 0, 0, kNumpad8, 0, 0},   {11, 0, 3, kNumpad2, 0, 4},
      {11, 0, 10, kNumpad2, 0, 0}, {11, 0, 0, kNumpad8, 0, 10}, {12, 0, 10, kNumpad2, 1, 0},
      {12, 1, 0, kNumpad2, 0, 0},  {12, 0, 0, kNumpad8, 1, 0},  {12, 1, 0, kNumpad8, 0, 10},
      {22, 0, 0, kNumpad8, 1, 10}, {22, 1, 10, kNumpad2, 0, 0}, {22, 0, 10, kNumpad2, 1, 0},
      {22, 1, 0, kNumpad8, 0, 10}, {22, 1, 4, kNumpad8, 1, 3},
  };
  MenuController controller;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows at " << c.page << ":" << c.row << " key " << c.key);
    // The pages pile up in one controller but none is opened; HandleInput is called on the page
    // itself, so no frame update is involved.
    MenuBase* page = PlainPage(controller, c.rows);
    page->pageIndex = c.page;
    page->selectedRow = c.row;
    ClearSeen();
    KeyDown(c.key);
    EXPECT_EQ(page->HandleInput(), 150u);
    KeyUp(c.key);
    EXPECT_EQ(page->pageIndex, c.wantPage);
    EXPECT_EQ(page->selectedRow, c.wantRow);
    EXPECT_EQ(SoundsPlayed(), 1);
  }
}

TEST_F(Navigation, ActsOnOneKeyByPriorityWithTheBackDelayWhenBackIsHeld) {
  enum Action { kNone, kSelect, kClose, kMoveUp, kMoveDown };
  struct Case {
    std::vector<DWORD> keys;
    Action action;
    std::uint32_t delay;
  };
  // Select wins over back, back over up, and up over down. The delay is decided apart from the
  // action: numpad 0 with numpad 5 selects, yet returns 200 because back is held. Enter and the
  // arrows count only together with Control.
  const Case cases[] = {
      {{}, kNone, 0},
      {{kNumpad5}, kSelect, 150},
      {{kNumpad5, kNumpad2}, kSelect, 150},
      {{kNumpad0, kNumpad5}, kSelect, 200},
      {{kNumpad0, kNumpad8}, kClose, 200},
      {{kBack}, kClose, 200},
      {{kNumpad8, kNumpad2}, kMoveUp, 150},
      {{kNumpad2}, kMoveDown, 150},
      {{kReturn}, kNone, 0},
      {{kUp}, kNone, 0},
      {{kDown}, kNone, 0},
      {{kControl}, kNone, 0},
      {{kControl, kReturn}, kSelect, 150},
      {{kControl, kUp}, kMoveUp, 150},
      {{kControl, kDown}, kMoveDown, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case with " << c.keys.size() << " keys, first "
                                    << (c.keys.empty() ? 0 : c.keys[0]));
    MenuController controller;
    int selections = 0;
    // A second page underneath lets a close show as a stack of 1 instead of an empty one.
    MenuBase* below = PlainPage(controller, 1, "Below");
    MenuBase* page = PlainPage(controller, 1);
    page->AddItem(new CountingRow(&selections));
    page->AddItem(new MenuItemDefault("after"));
    // Starting on the middle of three rows makes both moves visible without wrap-around: up gives
    // 0, down gives 2.
    page->selectedRow = 1;
    controller.OpenMenu(below);
    controller.OpenMenu(page);
    ClearSeen();
    for (DWORD key : c.keys) KeyDown(key);
    std::uint32_t delay = page->HandleInput();
    // Key states are shared by all controllers, so keys left down would leak into the next case.
    ReleaseAllKeys();
    EXPECT_EQ(delay, c.delay);
    EXPECT_EQ(SoundsPlayed(), c.action == kNone ? 0 : 1);
    EXPECT_EQ(selections, c.action == kSelect ? 1 : 0);
    EXPECT_EQ(controller.stack.size(), c.action == kClose ? 1u : 2u);
    int wantRow = c.action == kMoveUp ? 0 : c.action == kMoveDown ? 2 : 1;
    EXPECT_EQ(page->selectedRow, wantRow);
  }
}

// Runs frames of 16 ms while the key stays held and returns the clock
// offsets of the frames in which the observed value changed.
template <typename Observe>
std::vector<DWORD> HoldAndWatch(MenuTest* test, MenuController& controller, std::vector<DWORD> keys,
                                DWORD start, int frames, Observe observe) {
  (void)test;
  std::vector<DWORD> changes;
  // The fixture's clock and key helpers are protected, so this free function calls the platform
  // and keyboard functions directly.
  PlatformSetTickCount(start);
  for (DWORD key : keys) OnKeyboardMessage(key, 1, 0, FALSE, FALSE, FALSE, FALSE);
  // Sampled before the first update, so that an action in frame 0 is reported as offset 0.
  auto last = observe();
  for (int f = 0; f < frames; ++f) {
    PlatformSetTickCount(start + 16 * static_cast<DWORD>(f));
    controller.Update();
    auto now = observe();
    if (now != last) changes.push_back(16 * f);
    last = now;
  }
  return changes;
}

TEST_F(Navigation, HeldKeysRepeatAtTheInputDelay) {
  struct Case {
    const char* what;
    std::vector<DWORD> keys;
    std::vector<DWORD> changes;
    DWORD start;
  };
  // Each repeat comes at the first 16 ms frame at or after the previous one
  // plus the delay: 150 ms for moves and selections, 200 ms for back.
  const Case cases[] = {
      {"down", {kNumpad2}, {0, 160, 320, 480, 640, 800, 960}, 5000000},
      {"control and enter", {kControl, kReturn}, {0, 160, 320, 480, 640, 800, 960}, 5000000},
      {"back", {kBack}, {0, 208, 416, 624, 832}, 5000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuController controller;
    int selections = 0;
    MenuBase* page = nullptr;
    // Back closes one page a step, so six pages are enough for the five steps expected and still
    // leave one open.
    for (int k = 0; k < 6; ++k) {
      page = PlainPage(controller, 21);
      page->AddItem(new CountingRow(&selections));
      page->pageIndex = 1;
      page->selectedRow = 10;  // the counting row, the page's last
      controller.OpenMenu(page);
    }
    ReleaseAllKeys();
    ClearSeen();
    // Packs three values into one number so that a change in any of them is noticed. Seven
    // selections add 700 and the stack holds at most 6, so neither spills into the next field. The
    // 63 frames end at offset 992, before another repeat is due.
    std::vector<DWORD> changes = HoldAndWatch(this, controller, c.keys, c.start, 63, [&] {
      return page->GetSelectedIndex() * 1000 + selections * 100 + static_cast<int>(controller.stack.size());
    });
    ReleaseAllKeys();
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(SoundsPlayed(), static_cast<int>(c.changes.size()));
  }
}

TEST_F(Navigation, InputDelayAcrossTheTickCountWrap) {
  MenuController controller;
  EXPECT_FALSE(controller.IsInputDelayed()) << "no delay yet, whatever the clock";
  struct Case {
    DWORD start, ms, now;
    bool delayed;
  };
  // What counts is the unsigned time since the start. At 999 it is 999 - 1000 = 0xFFFFFFFF, far
  // above 150, so the delay is over. Starting 100 ticks before the wrap, a clock of 50 means 150
  // elapsed, still under 200, and a clock of 100 means exactly 200, which ends it.
  const Case cases[] = {
      {1000, 150, 1000, true},        {1000, 150, 1149, true},       {1000, 150, 1150, false},
      {1000, 150, 999, false},        {0xFFFFFFFFu - 154, 150, 0xFFFFFFFFu - 10, true},
      {0xFFFFFFFFu - 154, 150, 5, false},  // ended 5 ms before the wrap
      {0xFFFFFFFFu - 99, 200, 50, true},   // ends after the wrap
      {0xFFFFFFFFu - 99, 200, 100, false},
  };
  for (const Case& c : cases) {
    SetClock(c.start);
    // The controller is reused, so each call has to replace the delay of the case before.
    controller.DelayInput(c.ms);
    SetClock(c.now);
    EXPECT_EQ(controller.IsInputDelayed(), c.delayed) << c.start << " + " << c.ms << " at " << c.now;
  }
}

TEST_F(Navigation, KeysActOnlyOnTheTopPageAndNotWhileClosed) {
  MenuController controller;
  MenuBase* below = PlainPage(controller, 5, "Below");
  MenuBase* top = PlainPage(controller, 5, "Top");
  KeyDown(kNumpad2);
  controller.Update();
  EXPECT_EQ(SoundsPlayed(), 0) << "no page open: keys are not handled";
  controller.OpenMenu(below);
  controller.OpenMenu(top);
  // The clock has not moved since the update with no page open, so this step also shows that the
  // earlier update started no input delay.
  controller.Update();
  EXPECT_EQ(top->selectedRow, 1) << "a key still held when the menu opens acts";
  EXPECT_EQ(below->selectedRow, 0);
  ReleaseAllKeys();
}

TEST_F(Navigation, ControllerStackAndPosition) {
  MenuController controller;
  MenuBase* main = PlainPage(controller, 1, "Main");
  MenuBase stranger(new MenuItemTitle("never registered"));
  controller.OpenMenu(&stranger);
  EXPECT_FALSE(controller.IsOpen());
  // PlainPage has already registered this page, so this is the second registration.
  controller.AddMenu(main);
  EXPECT_EQ(controller.menus.size(), 1u) << "a page is listed once";
  controller.OpenMenu(main);
  // Unlike the list of menus, the stack accepts the same page twice.
  controller.OpenMenu(main);
  EXPECT_EQ(controller.stack.size(), 2u);
  // Asking for more closes than there are pages stops at the empty stack, and closing once more is
  // harmless.
  controller.CloseMenus(5);
  EXPECT_FALSE(controller.IsOpen());
  controller.CloseMenu();
  EXPECT_EQ(controller.TopMenu(), nullptr);
  // Values beyond 2 wrap modulo 3: 4 becomes 1, and 0xFFFFFFFF, a multiple of 3, becomes 0.
  const std::pair<std::uint32_t, std::uint32_t> positions[] = {{0, 0}, {2, 2}, {3, 0}, {4, 1}, {5, 2}, {0xFFFFFFFF, 0}};
  for (auto [value, want] : positions) {
    controller.SetPosition(value);
    EXPECT_EQ(controller.GetPosition(), want) << value;
  }
}

}  // namespace
