// What reaches the game when a page is drawn, a message is posted and the
// navigation sound plays: every native's hash, its arguments in push order
// and the encoding of each 64-bit slot.
#include <cmath>
#include <cstring>

#include "menu/menu_natives.h"
#include "menu_fixture.h"

namespace {

using namespace menu_natives;

// One expected argument: a 32-bit integer, a float, or a pointer to a text.
struct Arg {
  enum Kind { kInt, kFloat, kText } kind;
  std::int64_t integer;
  float number;
  std::string text;
};
Arg I(std::int64_t value) { return {Arg::kInt, value, 0, {}}; }
Arg F(double value) { return {Arg::kFloat, 0, static_cast<float>(value), {}}; }
Arg T(const std::string& text) { return {Arg::kText, 0, 0, text}; }

struct Expected {
  std::uint64_t hash;
  std::vector<Arg> args;
};

struct Color {
  int r, g, b, a;
};

void Style(std::vector<Expected>& out, Color c, double scale) {
  out.push_back({kSetTextScale, {F(0.0), F(scale)}});
  out.push_back({kSetTextColor, {I(c.r), I(c.g), I(c.b), I(c.a)}});
  out.push_back({kSetTextCentre, {I(0)}});
  out.push_back({kSetTextDropshadow, {I(0), I(0), I(0), I(0), I(0)}});
}

void Text(std::vector<Expected>& out, double x, double y, const std::string& text) {
  out.push_back({kCreateString, {I(10), T("LITERAL_STRING"), T(text)}});
  out.push_back({kDrawText, {T(text), F(x), F(y)}});
}

void Rect(std::vector<Expected>& out, double cx, double cy, double w, double h, Color c) {
  out.push_back({kDrawRect, {F(cx), F(cy), F(w), F(h), I(c.r), I(c.g), I(c.b), I(c.a), I(0), I(0)}});
}

void ExpectCalls(const std::vector<SeenCall>& seen, const std::vector<Expected>& expected) {
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "call " << k);
    ASSERT_EQ(seen[k].hash, expected[k].hash);
    ASSERT_EQ(seen[k].slots.size(), expected[k].args.size());
    for (size_t s = 0; s < seen[k].slots.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "slot " << s);
      const Arg& want = expected[k].args[s];
      std::uint64_t slot = seen[k].slots[s];
      switch (want.kind) {
        case Arg::kInt:
          EXPECT_EQ(slot, static_cast<std::uint64_t>(want.integer));
          break;
        case Arg::kFloat:
          EXPECT_EQ(slot >> 32, 0u) << "the high half of a float slot is zero";
          EXPECT_NEAR(SlotFloat(slot), want.number, 1e-6);
          break;
        case Arg::kText:
          EXPECT_EQ(seen[k].strings[s], want.text);
          break;
      }
    }
  }
}

// The row geometry on the page: the title from 0.05 to 0.11, row k from
// 0.11 + k * 0.04875, and the colours of the title and of plain rows.
constexpr Color kTitleText{187, 50, 50, 200}, kTitleBack{0, 0, 0, 255};
constexpr Color kRowText{255, 255, 255, 150}, kRowBack{70, 70, 70, 150};
constexpr Color kSelectedText{0, 0, 0, 200}, kSelectedBack{120, 95, 95, 200};

void Row(std::vector<Expected>& out, double left, int k, const std::string& text, bool selected) {
  double top = 0.11 + k * 0.04875;
  Style(out, selected ? kSelectedText : kRowText, 0.4);
  Text(out, left + 0.01, top + 0.05 / 4.5, text);
  Rect(out, left + 0.11, top + 0.025, 0.22, 0.05, selected ? kSelectedBack : kRowBack);
}

using Drawing = MenuTest;

TEST_F(Drawing, PageInEachPosition) {
  const double lefts[] = {0.0, 0.39, 0.78};
  for (std::uint32_t position = 0; position < 3; ++position) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    MenuController controller;
    MenuBase* target = PlainPage(controller, 1, "Target");
    auto* page = new MenuBase(new MenuItemTitle("Page"));
    controller.AddMenu(page);
    page->AddItem(new MenuItemDefault("Plain"));
    page->AddItem(new MenuItemMenu("Sub", target));
    page->AddItem(new MenuItemSwitchable("Switch", true));
    page->AddItem(new MenuItemMenu("Sub too", target));
    page->AddItem(new MenuItemSwitchable("Off", false));
    page->selectedRow = 1;
    controller.SetPosition(position);
    controller.OpenMenu(page);
    ClearSeen();
    controller.Update();

    double left = lefts[position];
    std::vector<Expected> want;
    Style(want, kTitleText, 0.48);
    Text(want, left + 0.01, 0.05 + 0.06 / 4.5, "Page");
    Rect(want, left + 0.11, 0.08, 0.22, 0.06, kTitleBack);
    Row(want, left, 0, "Plain", false);
    // Sub-menu marker at alpha / 2: 100 highlighted, 75 not.
    Row(want, left, 1, "Sub", true);
    Style(want, {0, 0, 0, 100}, 0.4);
    Text(want, left + 0.1925, 0.11 + 0.04875 + 0.05 / 3.5, "*");
    // On/off marker at alpha / 1.1 truncated: 136 not highlighted.
    Row(want, left, 2, "Switch", false);
    Style(want, {255, 255, 255, 136}, 0.4);
    Text(want, left + 0.22 - 0.22 / 6.35, 0.11 + 2 * 0.04875 + 0.05 / 4.8, "[Y]");
    Row(want, left, 3, "Sub too", false);
    Style(want, {255, 255, 255, 75}, 0.4);
    Text(want, left + 0.1925, 0.11 + 3 * 0.04875 + 0.05 / 3.5, "*");
    Row(want, left, 4, "Off", false);
    Style(want, {255, 255, 255, 136}, 0.4);
    Text(want, left + 0.22 - 0.22 / 6.35, 0.11 + 4 * 0.04875 + 0.05 / 4.8, "[N]");
    ExpectCalls(Seen(), want);

    // Each text is drawn with the game string made for it just before.
    std::vector<SeenCall> seen = Seen();
    size_t made = returnedStrings_.size() - DrawnTexts().size();
    for (size_t k = 1; k < seen.size(); ++k) {
      if (seen[k].hash != kDrawText) continue;
      EXPECT_EQ(seen[k - 1].hash, kCreateString);
      EXPECT_EQ(seen[k].slots[0], returnedStrings_[made++]);
    }
  }
}

TEST_F(Drawing, HighlightedSwitchAndTheSecondBlock) {
  MenuController controller;
  MenuBase* page = PlainPage(controller, 11);
  page->AddItem(new MenuItemSwitchable("Last", false));
  page->pageIndex = 1;
  page->selectedRow = 0;
  controller.SetPosition(2);
  controller.OpenMenu(page);
  ClearSeen();
  controller.Update();
  std::vector<Expected> want;
  Style(want, kTitleText, 0.48);
  Text(want, 0.79, 0.05 + 0.06 / 4.5, "Page");
  Rect(want, 0.89, 0.08, 0.22, 0.06, kTitleBack);
  // Block 1 holds one row, drawn right under the title; its marker at 181.
  Row(want, 0.78, 0, "Last", true);
  Style(want, {0, 0, 0, 181}, 0.4);
  Text(want, 0.78 + 0.22 - 0.22 / 6.35, 0.11 + 0.05 / 4.8, "[N]");
  ExpectCalls(Seen(), want);
}

TEST_F(Drawing, NothingIsDrawnWhileClosedAndTheEleventhRowIsTheLastShown) {
  MenuController controller;
  MenuBase* page = PlainPage(controller, 22);
  controller.Update();
  EXPECT_TRUE(Seen().empty());
  controller.OpenMenu(page);
  controller.Update();
  std::vector<std::string> texts = DrawnTexts();
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts.front(), "Page");
  EXPECT_EQ(texts.back(), "row 10");
  // The eleventh row spans 0.5975 to 0.6475.
  const SeenCall& lastRect = Seen().back();
  ASSERT_EQ(lastRect.hash, kDrawRect);
  EXPECT_NEAR(SlotFloat(lastRect.slots[1]), 0.6225, 1e-6);
}

TEST_F(Drawing, NotificationBlocksAndSound) {
  MenuController controller;
  MenuBase* page = PlainPage(controller, 1);
  page->items[0]->SetStatus("Scripts list updated", 2500);
  PlayMenuSound();
  std::vector<Expected> want;
  want.push_back({kCreateString, {I(10), T("LITERAL_STRING"), T("Scripts list updated")}});
  want.push_back({kShowNotification, {}});
  want.push_back({kStopSound, {T("NAV_RIGHT"), T("HUD_SHOP_SOUNDSET")}});
  want.push_back({kPlaySound, {T("NAV_RIGHT"), T("HUD_SHOP_SOUNDSET"), I(1), I(0)}});
  std::vector<SeenCall> seen = Seen();
  ASSERT_EQ(seen.size(), 4u);
  ASSERT_EQ(seen[1].slots.size(), 3u);
  EXPECT_EQ(seen[1].slots[2], 1u);
  // The duration block: 2500 in its first four bytes, zeros after.
  std::vector<unsigned char> duration(60, 0);
  std::int32_t ms = 2500;
  std::memcpy(duration.data(), &ms, 4);
  EXPECT_EQ(seen[1].durationBlock, duration);
  // The text block: eight zero bytes, then the game string of the message.
  std::vector<unsigned char> text(16, 0);
  std::memcpy(text.data() + 8, &returnedStrings_.back(), 8);
  EXPECT_EQ(seen[1].textBlock, text);
  seen[1].slots.clear();
  ExpectCalls(seen, want);

  // A row on no page, or on a page without a controller, posts nothing.
  ClearSeen();
  MenuItemDefault loose("loose");
  loose.SetStatus("dropped", 2500);
  MenuBase unregistered(new MenuItemTitle("t"));
  unregistered.AddItem(new MenuItemDefault("r"));
  unregistered.items[0]->SetStatus("dropped", 2500);
  EXPECT_TRUE(Seen().empty());
}

}  // namespace
