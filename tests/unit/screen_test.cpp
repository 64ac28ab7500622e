// The substitute host's screen: the menu natives called as the menu calls
// them and what the host records of them, the game strings and text style as
// strict as the game's, the screen dump's lines and the pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/host.h"
#include "host/screen_dump.h"
#include "host/screen_text.h"
#include "host/screenshot.h"
#include "menu_natives.h"
#include "png_pixels.h"

namespace {

using menu_natives::Call;
using menu_natives::FloatSlot;
using menu_natives::IntSlot;
using menu_natives::PointerSlot;
using menu_natives::Rgba;

// Calls the screen natives and checks what the host keeps of them, then checks how such records
// become dump lines and PNG pictures. Natives are called by number or through the menu_natives
// helpers; the host files each drawing call under the current frame, and Screen::Drawn reads that
// frame back. The thread must be allowed to call natives and recording must be on before the first
// call, which SetUp sees to. The dump, picture and notification tests build their records by hand,
// and the pictures are read back pixel by pixel through Picture.
constexpr std::uint64_t kVarString = 0xFA925AC00EB830B9;
constexpr std::uint64_t kDisplayText = 0xD79334A4BB99BAD1;
constexpr std::uint64_t kTextScale = 0x4170B650590B3B00;
constexpr std::uint64_t kTextColor = 0x50A41AD966910F03;
constexpr std::uint64_t kTextCentre = 0xBE5261939FBECB8C;
constexpr std::uint64_t kTextShadow = 0x1BE39DBAA7263CA5;
constexpr std::uint64_t kDrawRect = 0x405224591DF02025;

// The call record belongs to the host and outlives a test, so it is emptied on both sides of each
// one; leftovers would upset the exact counts below.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    host::AllowNativesFromCurrentThread();
    host::SetRecording(true);
    host::ClearCalls();
    // Noted once, before anything is drawn. Drawn() finds a test's calls only as long as the host
    // stays on this frame.
    frame_ = host::CurrentFrame();
  }
  void TearDown() override { host::ClearCalls(); }

  host::ScreenFrame Drawn() const { return host::Drawn(frame_); }

  std::uint64_t frame_ = 0;
};

// Returns the address of the made string as the 64-bit value in the first result slot, ready to be
// passed on as an argument. The string lasts for the next native call only, so make it directly
// before the call that uses it.
std::uint64_t GameString(const char* text) {
  return Call(kVarString, {IntSlot(10), PointerSlot("LITERAL_STRING"), PointerSlot(text)})[0];
}

void ExpectColor(const host::Color& color, Rgba expected) {
  EXPECT_EQ(color.red, expected.red);
  EXPECT_EQ(color.green, expected.green);
  EXPECT_EQ(color.blue, expected.blue);
  EXPECT_EQ(color.alpha, expected.alpha);
}

TEST_F(Screen, RecordsTheMenuDrawingOfAFrameInCallOrder) {
  menu_natives::DrawRow(0.39f, 0.05f, 0.22f, 0.06f, Rgba{187, 50, 50, 200}, Rgba{0, 0, 0, 255}, "Tarvik");
  menu_natives::ShowNotification("Scripts reloaded", 2500);
  menu_natives::PlayMenuSound();

  host::ScreenFrame drawn = Drawn();
  // DrawRow accounts for two entries, its text and its rectangle; the notification and the sound
  // add one each.
  ASSERT_EQ(drawn.calls.size(), 4u);
  ASSERT_TRUE(std::holds_alternative<host::DrawnText>(drawn.calls[0])) << "the text is submitted before its rectangle";
  ASSERT_TRUE(std::holds_alternative<host::DrawnRect>(drawn.calls[1]));

  const host::DrawnText& text = std::get<host::DrawnText>(drawn.calls[0]);
  // The text starts 0.01 right of the row's left edge (0.39 + 0.01) and a height / 4.5 below its
  // top.
  EXPECT_FLOAT_EQ(text.x, 0.40f);
  EXPECT_FLOAT_EQ(text.y, 0.05f + 0.06f / 4.5f);
  // Eight times the row's height: 0.06 * 8 = 0.48. The style test below has 0.05 give 0.4 in the
  // same way.
  EXPECT_FLOAT_EQ(text.scale, 0.48f);
  ExpectColor(text.color, Rgba{187, 50, 50, 200});
  EXPECT_EQ(text.text, "Tarvik");
  EXPECT_TRUE(text.styled);
  EXPECT_FALSE(text.centred);
  EXPECT_FALSE(text.shadowed);

  const host::DrawnRect& rect = std::get<host::DrawnRect>(drawn.calls[1]);
  // DrawRow takes the top left corner but the native takes the centre: 0.39 + 0.22 / 2 = 0.5 and
  // 0.05 + 0.06 / 2 = 0.08.
  EXPECT_FLOAT_EQ(rect.x, 0.5f);
  EXPECT_FLOAT_EQ(rect.y, 0.08f);
  EXPECT_FLOAT_EQ(rect.width, 0.22f);
  EXPECT_FLOAT_EQ(rect.height, 0.06f);
  ExpectColor(rect.color, Rgba{0, 0, 0, 255});

  std::vector<host::PostedNotification> posted = drawn.Notifications();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].ms, 2500);
  EXPECT_EQ(posted[0].text, "Scripts reloaded");
  // 2500 is 0x09C4, stored with its low byte first. The rest of the 60-byte block has to be zero.
  const unsigned char time[4] = {0xC4, 0x09, 0, 0};
  EXPECT_EQ(std::memcmp(posted[0].durationBlock, time, 4), 0);
  for (int i = 4; i < 60; ++i) EXPECT_EQ(posted[0].durationBlock[i], 0) << "duration block byte " << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(posted[0].textBlock[i], 0) << "text block byte " << i;

  std::vector<host::PlayedSound> sounds = drawn.Sounds();
  ASSERT_EQ(sounds.size(), 1u) << "only the playing call is a sound";
  EXPECT_EQ(sounds[0].name, "NAV_RIGHT");
  EXPECT_EQ(sounds[0].set, "HUD_SHOP_SOUNDSET");

  EXPECT_TRUE(host::Drawn(frame_ + 1).calls.empty());
}

TEST_F(Screen, GameStringsAreCopiesGoodForTheNextCallOnly) {
  char text[] = "Reload";
  const char* made = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(GameString(text)));
  ASSERT_NE(made, nullptr);
  // The new word is as long as the old one, so it fits the array, and it would show through if the
  // host had kept the caller's pointer.
  std::strcpy(text, "Change");
  EXPECT_STREQ(made, "Reload") << "the game string is a copy";

  struct Case {
    const char* what;
    std::function<std::uint64_t()> pointer;  // made just before the text is drawn
    const char* shown;
  };
  // Only the first row follows all the rules: flags 10, the label LITERAL_STRING, and no native
  // between making and drawing. Each other row breaks one of them and must show the placeholder.
  // The last row passes 7 where the label's address belongs, which must end in the placeholder as
  // well.
  const Case cases[] = {
      {"fresh game string", [] { return GameString("Unload"); }, "Unload"},
      {"a call in between",
       [] {
         std::uint64_t string = GameString("Unload");
         Call(kTextScale, {FloatSlot(0.0f), FloatSlot(0.4f)});
         return string;
       },
       host::kNotAGameString},
      {"the raw text", [] { return PointerSlot("Unload"); }, host::kNotAGameString},
      {"no literal flags",
       [] { return Call(kVarString, {IntSlot(0), PointerSlot("LITERAL_STRING"), PointerSlot("Unload")})[0]; },
       host::kNotAGameString},
      {"another label",
       [] { return Call(kVarString, {IntSlot(10), PointerSlot("LABEL"), PointerSlot("Unload")})[0]; },
       host::kNotAGameString},
      {"a number for the label",
       [] { return Call(kVarString, {IntSlot(10), IntSlot(7), FloatSlot(1.5f)})[0]; },
       host::kNotAGameString},
  };
  for (const Case& c : cases) {
    host::ClearCalls();
    // The row's own natives run here and the display call follows at once, so the only call that
    // can come in between is the one a row makes itself.
    std::uint64_t pointer = c.pointer();
    Call(kDisplayText, {pointer, FloatSlot(0.1f), FloatSlot(0.2f)});
    std::vector<host::DrawnText> texts = Drawn().Texts();
    ASSERT_EQ(texts.size(), 1u) << c.what;
    EXPECT_EQ(texts[0].text, c.shown) << c.what;
  }
}

// The result area holds garbage before each call; the screen natives write
// exactly what the game writes: a whole address, a 32-bit id, nothing.
TEST_F(Screen, ResultsCoverWhatTheGameWritesOnly) {
  // The blocks have the layout the menu posts: 60 bytes of duration, and the string's address at
  // byte 8 of the text block.
  unsigned char duration[60] = {};
  unsigned char textBlock[16] = {};
  std::uint64_t string = GameString("posted");
  std::memcpy(textBlock + 8, &string, sizeof string);
  std::uint64_t first = Call(0xCEDBF17EFCC0E4A4, {PointerSlot(duration), PointerSlot(textBlock), IntSlot(1)})[0];
  std::uint64_t second = Call(0xCEDBF17EFCC0E4A4, {PointerSlot(duration), PointerSlot(textBlock), IntSlot(1)})[0];
  // Ids count up by one. They are compared as 32 bits because the upper half of the slot still
  // holds what was there before the call.
  EXPECT_EQ(static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(first) + 1) << "a 32-bit notification id";
  EXPECT_NE(first >> 32, 0u) << "the upper half stays as the game leaves it";

  EXPECT_EQ(Call(kVarString, {IntSlot(0), PointerSlot("LITERAL_STRING"), PointerSlot("x")})[0], 0u)
      << "no game string: a whole null address";
  std::uint64_t* drawn = Call(kDisplayText, {GameString("x"), FloatSlot(0.1f), FloatSlot(0.1f)});
  EXPECT_NE(drawn[0], 0u) << "a native without a result leaves the area as it was";
}

TEST_F(Screen, TextStyleAppliesToTheNextTextOnly) {
  menu_natives::SetTextStyle(Rgba{0, 0, 0, 181}, 0.05f);
  menu_natives::DrawText(0.2f, 0.3f, "[Y]");
  menu_natives::DrawText(0.2f, 0.4f, "unstyled");
  // Sets the colour without a scale, to tell a partly styled text from a fully styled one.
  Call(kTextColor, {IntSlot(1), IntSlot(2), IntSlot(3), IntSlot(4)});
  menu_natives::DrawText(0.2f, 0.5f, "colour only");
  Call(kTextCentre, {IntSlot(1)});
  Call(kTextShadow, {IntSlot(0), IntSlot(0), IntSlot(0), IntSlot(0), IntSlot(255)});
  menu_natives::DrawText(0.2f, 0.6f, "centred");

  std::vector<host::DrawnText> texts = Drawn().Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(texts[0].styled);
  EXPECT_FLOAT_EQ(texts[0].scale, 0.4f);
  ExpectColor(texts[0].color, Rgba{0, 0, 0, 181});

  EXPECT_FALSE(texts[1].styled) << "the game's defaults, not the previous text's style";
  EXPECT_FLOAT_EQ(texts[1].scale, 1.0f);
  ExpectColor(texts[1].color, Rgba{255, 255, 255, 255});

  // The colour applies, but a colour without a scale does not count as a style.
  EXPECT_FALSE(texts[2].styled);
  ExpectColor(texts[2].color, Rgba{1, 2, 3, 4});

  // Centring and shadow are flags of their own, set by one call each, and neither needs a colour
  // or scale to take effect.
  EXPECT_TRUE(texts[3].centred);
  EXPECT_TRUE(texts[3].shadowed);
  EXPECT_FALSE(texts[0].centred || texts[1].centred || texts[2].centred);
}

// Each call lacks the end of its argument list: the text has no y, the rectangle stops after its
// four colour values, and the sound stops after its two names.
TEST_F(Screen, CallsWithTooFewArgumentsDrawNothing) {
  std::uint64_t string = GameString("short");
  Call(kDisplayText, {string, FloatSlot(0.1f)});
  Call(kDrawRect, {FloatSlot(0.5f), FloatSlot(0.5f), FloatSlot(0.1f), FloatSlot(0.1f), IntSlot(1), IntSlot(2),
                   IntSlot(3), IntSlot(4)});
  Call(0x67C540AA08E4A6F5, {PointerSlot("NAV_RIGHT"), PointerSlot("HUD_SHOP_SOUNDSET")});
  EXPECT_TRUE(Drawn().calls.empty());
  // Making the string is a native call too, so it counts as the fourth beside the three short
  // ones.
  EXPECT_EQ(host::Calls().size(), 4u) << "they still reach the call record";
}

TEST_F(Screen, TheObserverSeesDrawingWhileRecordingIsOff) {
  std::vector<std::string> lines;
  host::SetScreenObserver(
      [&lines](std::uint64_t frame, const host::Drawing& drawing) { lines.push_back(ScreenDumpLine(frame, drawing)); });
  host::SetRecording(false);
  menu_natives::DrawRect(0.0f, 0.0f, 0.5f, 0.25f, Rgba{10, 20, 30, 40});
  host::SetRecording(true);
  // The observer writes to a local vector through a reference, so it has to go before the test
  // returns. Both switches are put back ahead of the first ASSERT, which could end the test early.
  host::SetScreenObserver(nullptr);
  EXPECT_TRUE(Drawn().calls.empty());
  ASSERT_EQ(lines.size(), 1u);
  // The helper was given the corner (0, 0) and a size of 0.5 by 0.25; the line shows the centre,
  // 0.25 and 0.125.
  EXPECT_EQ(lines[0], std::to_string(frame_) + " rect 0.2500 0.1250 0.5000 0.2500 10 20 30 40");
}

TEST(ScreenDump, OneLinePerDrawingCall) {
  host::PostedNotification posted{};
  posted.ms = 2500;
  posted.text = "Reloaded 3 scripts";
  struct Case {
    std::uint64_t frame;
    host::Drawing drawing;
    const char* line;
  };
  // Numbers are rounded to four places: -0.00004 becomes 0.0000 without a minus sign, while
  // -0.00006 becomes -0.0001. A line break in a text is written as \n and a backslash is doubled,
  // which keeps each call on one line and the two apart. An empty text still leaves the space
  // before it.
  const Case cases[] = {
      {12, host::DrawnText{0.79f, 0.1211111f, 0.4f, {255, 255, 255, 150}, "Scripts", true, false, false},
       "12 text 0.7900 0.1211 0.4000 255 255 255 150 Scripts"},
      {0, host::DrawnText{-0.00004f, -0.00006f, 1.0f, {0, 0, 0, 200}, "two words", false, false, false},
       "0 text 0.0000 -0.0001 1.0000 0 0 0 200 two words"},
      {3, host::DrawnText{0.1f, 0.2f, 0.4f, {1, 2, 3, 4}, "", true, false, false}, "3 text 0.1000 0.2000 0.4000 1 2 3 4 "},
      {4, host::DrawnText{0.1f, 0.2f, 0.4f, {1, 2, 3, 4}, "a\nb\\c", true, false, false},
       "4 text 0.1000 0.2000 0.4000 1 2 3 4 a\\nb\\\\c"},
      {7, host::DrawnRect{0.89f, 0.08f, 0.22f, 0.06f, {0, 0, 0, 255}}, "7 rect 0.8900 0.0800 0.2200 0.0600 0 0 0 255"},
      {8, posted, "8 notify 2500 Reloaded 3 scripts"},
      {9, host::PlayedSound{"NAV_RIGHT", "HUD_SHOP_SOUNDSET"}, "9 sound NAV_RIGHT HUD_SHOP_SOUNDSET"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenDumpLine(c.frame, c.drawing), c.line);
}

// Picture tests write into a temporary folder of their own.
class PictureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs a name that ends in six X's and writes the real one over them, so it gets the
    // string's own buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-picture-XXXXXX").string();
    folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    // A fatal failure in SetUp keeps the test body from running, so no picture is written to a
    // path that starts at the root.
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

Pixel Background() { return Pixel{kScreenBackground[0], kScreenBackground[1], kScreenBackground[2]}; }

// The colour expected where one layer lies on another. Calls nest from the bottom up: ink over a
// box over the background takes two.
Pixel Over(Rgba color, Pixel under) {
  return Pixel{Blend(color.red, color.alpha, under.red), Blend(color.green, color.alpha, under.green),
               Blend(color.blue, color.alpha, under.blue)};
}

TEST_F(PictureFile, RectanglesTextsAndNotificationsWhereTheGameShowsThem) {
  host::ScreenFrame frame;
  // The Center menu's title and a highlighted row, as the menu submits them.
  frame.calls.push_back(host::DrawnText{0.40f, 0.05f + 0.06f / 4.5f, 0.48f, {187, 50, 50, 200}, "TARVIK", true, false, false});
  // Opaque black, submitted after the title's text. Painted in call order it would cover the text,
  // so the ink counted below shows that texts end up above rectangles.
  frame.calls.push_back(host::DrawnRect{0.5f, 0.08f, 0.22f, 0.06f, {0, 0, 0, 255}});
  frame.calls.push_back(host::DrawnText{0.40f, 0.11f + 0.05f / 4.5f, 0.4f, {0, 0, 0, 200}, "Scripts", true, false, false});
  // Centre 0.135 and height 0.05 put the top at 0.11, or 118.8 of 1080 pixels, right where the
  // title ends.
  frame.calls.push_back(host::DrawnRect{0.5f, 0.135f, 0.22f, 0.05f, {120, 95, 95, 200}});
  // Components out of 0..255 are clamped in the picture.
  frame.calls.push_back(host::DrawnRect{0.95f, 0.95f, 0.1f, 0.1f, {300, -5, 0, 1000}});
  std::string path = folder_ + "/frame.png";
  std::string error;
  ASSERT_TRUE(SaveScreenshot(frame, {"Settings saved"}, path, error)) << error;

  Picture picture(path);
  ASSERT_EQ(picture.Width(), 1920);
  ASSERT_EQ(picture.Height(), 1080);
  const Rgba rowColor{120, 95, 95, 200};
  struct Probe {
    int x, y;
    Pixel expected;
    const char* what;
  };
  // The edges fall between pixels (748.8, 118.8), so each probe keeps a few pixels away from them,
  // and away from the text. The clamped rectangle starts at 0.9 of both axes, pixel (1728, 972),
  // and its colour 300, -5, 0 with alpha 1000 must show as opaque pure red.
  const Probe probes[] = {
      // The title spans x 748.8..1171.2 and y 54..118.8; text stays left of x 1000.
      {1100, 60, Pixel{0, 0, 0}, "title, right part"},
      {752, 116, Pixel{0, 0, 0}, "title, bottom-left corner"},
      {745, 86, Background(), "left of the title"},
      {1175, 86, Background(), "right of the title"},
      {960, 50, Background(), "above the title"},
      // The row spans y 118.8..172.8.
      {1150, 170, Over(rowColor, Background()), "highlighted row"},
      {960, 176, Background(), "below the row"},
      {1900, 1060, Pixel{255, 0, 0}, "clamped rectangle"},
      // The notification: top left, under the title's height, black at alpha 200.
      {300, 170, Over(Rgba{0, 0, 0, 200}, Background()), "notification box"},
      {300, 188, Background(), "below the notification"},
  };
  for (const Probe& probe : probes) {
    EXPECT_TRUE(Near(picture.At(probe.x, probe.y), probe.expected))
        << probe.what << " at " << probe.x << "," << probe.y << ": " << picture.At(probe.x, probe.y).red << " "
        << picture.At(probe.x, probe.y).green << " " << picture.At(probe.x, probe.y).blue;
  }

  // Text drawn over its rectangle, in the text colour, inside the row.
  auto countNear = [&picture](int x0, int y0, int x1, int y1, Pixel colour) {
    // Counts the pixels close to one colour, with x1 and y1 left out. Letter edges are mixed with
    // what lies behind them and mostly fall outside the tolerance of 12, so the thresholds only
    // ask for solid strokes.
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) count += Near(picture.At(x, y), colour, 12);
    }
    return count;
  };
  // The text starts at 0.40 * 1920 = 768, and the rows are those of the title. Each expected ink
  // is blended over its own backdrop: black here, the translucent row and the notification box
  // below.
  int titleInk = countNear(768, 54, 1000, 119, Over(Rgba{187, 50, 50, 200}, Pixel{0, 0, 0}));
  int rowInk = countNear(768, 119, 1000, 173, Over(Rgba{0, 0, 0, 200}, Over(rowColor, Background())));
  int notificationInk = countNear(0, 119, 400, 184, Over(Rgba{255, 255, 255, 230}, Over(Rgba{0, 0, 0, 200}, Background())));
  EXPECT_GT(titleInk, 200);
  EXPECT_GT(rowInk, 200);
  EXPECT_GT(notificationInk, 200);
  // White is the colour of unstyled text, so one such pixel would mean that the title's own colour
  // was not used.
  EXPECT_EQ(countNear(768, 54, 1000, 119, Pixel{255, 255, 255}), 0);
}

TEST(ScreenText, BytesThatAreNotUtf8AreReplacementCharacters) {
  constexpr int R = kReplacementCharacter;
  struct Case {
    std::string text;
    std::vector<int> points;
  };
  // The first row holds sequences of one to four bytes; C3 A9, for example, is 3 * 64 + 0x29 =
  // 0xE9. In the others each byte that fits no well-formed sequence gives a replacement of its
  // own, so E2 82 makes two, and reading resumes at the next byte: the x after them survives.
  const Case cases[] = {
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
      {"\xff\xfe", {R, R}},
      {"\x80x", {R, 'x'}},              // a continuation byte alone
      {"\xe2\x82", {R, R}},            // a sequence cut short
      {"\xe2\x82x", {R, R, 'x'}},
      {"\xc0\x80", {R, R}},            // an overlong form of U+0000
      {"\xe0\x80\xaf", {R, R, R}},      // an overlong "/"
      {"\xed\xa0\x80", {R, R, R}},      // a surrogate
      {"\xf4\x90\x80\x80", {R, R, R, R}},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenCodePoints(c.text), c.points) << c.text;
  // EF BF BD is U+FFFD in UTF-8: one bad byte grows to three, and the text around it is unchanged.
  EXPECT_EQ(ScreenUtf8("bad\xff.lua"), "bad\xef\xbf\xbd.lua");
}

// cairo draws nothing more once it was given a text that is not UTF-8; the
// picture shows such bytes as replacement characters instead.
TEST_F(PictureFile, TextThatIsNotUtf8IsDrawn) {
  host::ScreenFrame frame;
  frame.calls.push_back(host::DrawnText{0.1f, 0.1f, 0.8f, {255, 255, 255, 255}, "bad\xff\xfe name", false, false, false});
  // Drawn after a text with bad bytes, so its ink also shows that the first one did not stop the
  // drawing.
  frame.calls.push_back(host::DrawnText{0.1f, 0.5f, 0.8f, {255, 255, 255, 255}, "\xff", false, false, false});
  std::string path = folder_ + "/frame.png";
  std::string error;
  ASSERT_TRUE(SaveScreenshot(frame, {"note \xc0\x80"}, path, error)) << error;
  Picture picture(path);
  ASSERT_EQ(picture.Width(), 1920);
  // The lone replacement character at (192, 540): white ink where it stands.
  int ink = 0;
  // A window of 100 by 100 pixels from the text's position, 0.1 * 1920 and 0.5 * 1080.
  for (int y = 540; y < 640; ++y) {
    for (int x = 192; x < 292; ++x) ink += Near(picture.At(x, y), Pixel{255, 255, 255}, 40);
  }
  EXPECT_GT(ink, 300);
}

TEST_F(PictureFile, AnUnwritablePathIsAnError) {
  std::string error;
  // The subfolder was never made, so the file cannot be opened whatever rights the test runs with.
  EXPECT_FALSE(SaveScreenshot(host::ScreenFrame{}, {}, folder_ + "/missing/frame.png", error));
  EXPECT_NE(error.find("missing/frame.png"), std::string::npos) << error;
}

TEST(Notifications, ShownForTheirDisplayTime) {
  auto posted = [](std::uint64_t frame, int ms, const char* text) {
    host::PostedNotification notification{};
    notification.ms = ms;
    notification.text = text;
    return TimedNotification{frame, notification};
  };
  // In the order of posting. The last entry has a display time of 0 and must not appear even in
  // cases after its frame, 30.
  const std::vector<TimedNotification> feed = {posted(10, 2500, "first"), posted(20, 2500, "second"),
                                               posted(30, 0, "never")};
  struct Case {
    std::uint64_t frame;
    DWORD frameMs;
    std::vector<std::string> shown;
  };
  // A notification shows from its own frame on while (frame - posted) * frameMs is below its time,
  // newest first. At frame 35 with 100 ms a frame, "first" has had 25 * 100 = 2500 and is gone;
  // "second" has had 1500 and stays. Frame 9 comes before every post, and as frames are unsigned,
  // 9 - 10 would wrap to a huge number. With 0 ms a frame no time passes, so whatever has a
  // display time stays.
  const Case cases[] = {
      {9, 16, {}},
      {10, 16, {"first"}},
      {25, 16, {"second", "first"}},
      {166, 16, {"second", "first"}},  // 156 frames of 16 ms: 2496 ms
      {167, 16, {"second"}},           // 2512 ms
      {34, 100, {"second", "first"}},  // 2400 ms
      {35, 100, {"second"}},           // 2500 ms
      {40, 0, {"second", "first"}},  // a clock that never moves
  };
  for (const Case& c : cases) EXPECT_EQ(NotificationsShownAt(feed, c.frame, c.frameMs), c.shown) << c.frame;
}

}  // namespace
