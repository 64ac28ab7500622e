// Key states: the 5000, 30000 and 100 ms windows, exclusive release, resets,
// out-of-range codes and the 32-bit wrap of the tick count, on a test clock.
#include <gtest/gtest.h>

#include "core/key_states.h"

namespace {

// Messages go in through OnKeyboardMessage, the test clock sets the tick, and the queries answer
// from the last message's time and flags. The key table, the clock and the console switch are
// shared by the whole process, so the fixture resets them around each test. The IsKey queries read
// the shared table, while the Take functions keep their progress in a variable of the caller.
constexpr DWORD kKey = 0x41;

class KeyStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (DWORD key = 0; key < kKeyStateCount; ++key) ResetKeyState(key);
    // Far beyond 30000, since a reset key would still read as down at a small tick.
    PlatformSetTickCount(1000000);
  }
  void TearDown() override {
    SetKeysTakenByConsole(false);
    PlatformUseSystemTickCount();
  }

  // The last two flags are the previous state and the key-up: both clear for a first press, both
  // set for a release. A repeat has only the previous state set.
  static void Press(DWORD key) { OnKeyboardMessage(key, 1, 0, FALSE, FALSE, FALSE, FALSE); }
  static void Release(DWORD key) { OnKeyboardMessage(key, 1, 0, FALSE, FALSE, TRUE, TRUE); }
};

struct WindowCase {
  DWORD elapsed;
  bool down;
  bool downLong;
};

TEST_F(KeyStatesTest, PressedKeyStaysDownForItsWindows) {
  const WindowCase cases[] = {
      {0, true, true}, {4999, true, true}, {5000, false, true}, {29999, false, true}, {30000, false, false},
  };
  for (const WindowCase& c : cases) {
    // The clock goes back and the key is pressed anew, so each case measures its own window.
    PlatformSetTickCount(1000000);
    Press(kKey);
    PlatformSetTickCount(1000000 + c.elapsed);
    EXPECT_EQ(IsKeyDown(kKey), c.down) << "after " << c.elapsed << " ms";
    EXPECT_EQ(IsKeyDownLong(kKey), c.downLong) << "after " << c.elapsed << " ms";
    EXPECT_FALSE(IsKeyJustUp(kKey, false));
  }
}

TEST_F(KeyStatesTest, ReleaseIsJustUpFor100Ms) {
  Press(kKey);
  Release(kKey);
  EXPECT_FALSE(IsKeyDown(kKey));
  EXPECT_FALSE(IsKeyDownLong(kKey));
  PlatformSetTickCount(1000099);
  EXPECT_TRUE(IsKeyJustUp(kKey, false));
  EXPECT_TRUE(IsKeyJustUp(kKey, false)) << "a non-exclusive query keeps the release";
  PlatformSetTickCount(1000100);
  EXPECT_FALSE(IsKeyJustUp(kKey, false));
}

TEST_F(KeyStatesTest, ExclusiveQueryReportsOneReleaseOnce) {
  Release(kKey);
  EXPECT_TRUE(IsKeyJustUp(kKey, true));
  EXPECT_FALSE(IsKeyJustUp(kKey, true));
  EXPECT_FALSE(IsKeyJustUp(kKey, false));
  // The exclusive query takes the release by clearing the entry, which is why the plain query
  // above fails too.
  EXPECT_EQ(KeyStates[kKey].time.load(), 0u);
}

TEST_F(KeyStatesTest, ResetForgetsTheKey) {
  Press(kKey);
  ResetKeyState(kKey);
  EXPECT_FALSE(IsKeyDown(kKey));
  Release(kKey);
  ResetKeyState(kKey);
  EXPECT_FALSE(IsKeyJustUp(kKey, false));
}

TEST_F(KeyStatesTest, CodesFrom255AreIgnored) {
  for (DWORD key : {255u, 256u, 0xFFFFFFFFu}) {
    OnKeyboardMessage(key, 1, 0, FALSE, FALSE, TRUE, TRUE);
    EXPECT_FALSE(IsKeyDown(key));
    EXPECT_FALSE(IsKeyDownLong(key));
    EXPECT_FALSE(IsKeyJustUp(key, true));
    ResetKeyState(key);
  }
  // An ignored key-up must not land in another key's entry either, as it would if 256 were cut
  // down to 0.
  for (DWORD key = 0; key < kKeyStateCount; ++key) EXPECT_EQ(KeyStates[key].isUpNow.load(), 0) << key;
}

TEST_F(KeyStatesTest, NeverReportedKeyIsDownOnlyEarlyInTheClock) {
  // A reset key has time 0, so its windows run from tick 0: 4999 is inside the first one and 5000
  // is not.
  PlatformSetTickCount(4999);
  EXPECT_TRUE(IsKeyDown(kKey));
  PlatformSetTickCount(5000);
  EXPECT_FALSE(IsKeyDown(kKey));
  EXPECT_TRUE(IsKeyDownLong(kKey));
  PlatformSetTickCount(30000);
  EXPECT_FALSE(IsKeyDownLong(kKey));
  EXPECT_FALSE(IsKeyJustUp(kKey, false));
}

TEST_F(KeyStatesTest, WindowEndingPastTheWrapReadsFalseUntilTheClockWraps) {
  // The press is at 4294966295; adding 5000 wraps to 3999. The tick is above that until the clock
  // itself wraps, then 0 to 3998 read as down and 3999 does not.
  PlatformSetTickCount(0xFFFFFFFFu - 1000);
  Press(kKey);
  EXPECT_FALSE(IsKeyDown(kKey)) << "time + 5000 wrapped to a small number";
  PlatformSetTickCount(0xFFFFFFFFu);
  EXPECT_FALSE(IsKeyDown(kKey));
  PlatformSetTickCount(0);
  EXPECT_TRUE(IsKeyDown(kKey));
  PlatformSetTickCount(3998);
  EXPECT_TRUE(IsKeyDown(kKey));
  PlatformSetTickCount(3999);
  EXPECT_FALSE(IsKeyDown(kKey));
}

// What a key object of a script reads: each press and each release once, a
// repeat never, nothing older than the reader or than 100 ms, and nothing
// taken from the other readers of the same key.
TEST_F(KeyStatesTest, PressesAndReleasesAreTakenOncePerReader) {
  std::uint32_t before = KeyMessageTime(kKey);
  Press(kKey);
  // Each reader holds the time of the last message it has seen. All three start from before the
  // press, so the press is new to each of them.
  std::uint32_t pressSeen = before, otherSeen = before, releaseSeen = before;
  EXPECT_FALSE(TakeKeyRelease(kKey, releaseSeen)) << "a key-down is no release";
  EXPECT_TRUE(TakeKeyPress(kKey, pressSeen));
  EXPECT_FALSE(TakeKeyPress(kKey, pressSeen)) << "the same press again";
  EXPECT_TRUE(TakeKeyPress(kKey, otherSeen)) << "another reader still gets it";
  EXPECT_TRUE(IsKeyDown(kKey)) << "taking a press resets nothing";

  PlatformSetTickCount(1000500);
  // The repeat is newer than pressSeen and within 100 ms, so only its previous-state flag keeps it
  // from counting as a press.
  OnKeyboardMessage(kKey, 1, 0, FALSE, FALSE, TRUE, FALSE);  // the keyboard's repeat
  EXPECT_FALSE(TakeKeyPress(kKey, pressSeen)) << "a repeat is no new press";
  PlatformSetTickCount(1000600);
  Release(kKey);
  // 99 ms after the release, the last tick inside the window.
  PlatformSetTickCount(1000699);
  EXPECT_TRUE(TakeKeyRelease(kKey, releaseSeen));
  EXPECT_FALSE(TakeKeyRelease(kKey, releaseSeen));
  EXPECT_TRUE(IsKeyJustUp(kKey, false)) << "taking a release resets nothing";

  PlatformSetTickCount(1001000);
  Press(kKey);
  // This reader is older than the press, so only the age of exactly 100 ms can refuse it.
  std::uint32_t late = before;
  PlatformSetTickCount(1001100);
  EXPECT_FALSE(TakeKeyPress(kKey, late)) << "past the 100 ms window";
  std::uint32_t fresh = KeyMessageTime(kKey);
  // Back to 50 ms after the press, inside the window, so the refusal comes from the reader's own
  // time, which equals that of the press.
  PlatformSetTickCount(1001050);
  EXPECT_FALSE(TakeKeyPress(kKey, fresh)) << "a reader made after the press";
  EXPECT_FALSE(TakeKeyPress(255, late));
  EXPECT_FALSE(TakeKeyRelease(255, late));
  EXPECT_EQ(KeyMessageTime(255), 0u);
}

}  // namespace

// While the console has the keys, nothing typed reaches the key states; a key
// held when it opens is let go for everyone, and one pressed while it is open
// stays unseen after it closes until its release.
TEST_F(KeyStatesTest, KeysTakenByTheConsoleAreSeenByNoOne) {
  constexpr DWORD kHeldAcross = 0x57, kTyped = 0x45, kAfter = 0x46;
  // The clock stands still throughout this test, so no answer here is false because a window ran
  // out.
  Press(kHeldAcross);
  std::uint32_t pressSeen = KeyMessageTime(kTyped), releaseSeen = pressSeen;
  SetKeysTakenByConsole(true);
  EXPECT_FALSE(IsKeyDown(kHeldAcross)) << "opening lets go of a held key";
  Press(kTyped);
  EXPECT_FALSE(IsKeyDown(kTyped));
  EXPECT_FALSE(TakeKeyPress(kTyped, pressSeen));
  Release(kTyped);
  EXPECT_FALSE(IsKeyJustUp(kTyped, false));
  EXPECT_FALSE(TakeKeyRelease(kTyped, releaseSeen));
  // No release follows before the console closes, so the key is still marked as the console's when
  // its repeat arrives.
  Press(kTyped);  // held while the console closes
  Release(kHeldAcross);
  SetKeysTakenByConsole(false);

  // For any other key a repeat would refresh the down state, as it does for a key held past 5000
  // ms.
  OnKeyboardMessage(kTyped, 1, 0, FALSE, FALSE, TRUE, FALSE);  // its repeat
  EXPECT_FALSE(IsKeyDown(kTyped)) << "a press the console had is still its own";
  // This release is swallowed as well, but it ends the console's claim, so the next press counts.
  Release(kTyped);
  EXPECT_FALSE(IsKeyJustUp(kTyped, false));
  EXPECT_FALSE(TakeKeyRelease(kTyped, releaseSeen));
  EXPECT_FALSE(IsKeyJustUp(kHeldAcross, false)) << "released while the console had the keys";

  Press(kTyped);
  EXPECT_TRUE(IsKeyDown(kTyped)) << "after its release, the key is everyone's again";
  Press(kAfter);
  // A reader is only a tick and is not tied to a key, so the one made for kTyped serves here too.
  EXPECT_TRUE(TakeKeyPress(kAfter, pressSeen));
  Release(kAfter);
  EXPECT_TRUE(IsKeyJustUp(kAfter, false));
}
