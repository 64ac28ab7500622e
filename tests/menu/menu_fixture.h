// Shared set-up of the menu tests: a fresh game folder as the current
// directory, natives allowed from the test thread, a test clock, key presses
// delivered straight to the keyboard handler, and a record of every native
// call with the strings and notification blocks it pointed to at call time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "menu/menu_controller.h"
#include "menu/menu_pages.h"
#include "platform/win32.h"

// One native call as the game saw it while it ran.
struct SeenCall {
  std::uint64_t hash;
  std::vector<std::uint64_t> slots;
  // The C string each slot pointed to, for the slots the native reads as text.
  std::vector<std::string> strings;
  std::vector<unsigned char> durationBlock;  // notifications only
  std::vector<unsigned char> textBlock;
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Key messages as the host delivers them; the clock stays where it is.
  static void KeyDown(DWORD key);
  static void KeyUp(DWORD key);
  static void ReleaseAllKeys();
  void SetClock(DWORD ticks);

  void WriteFile(const std::string& relative, const std::string& content) const;
  // Rereads Settings.json into the settings object.
  void WriteSettings(const std::string& content) const;
  void WriteScript(const std::string& name, const std::string& code) const {
    WriteFile("Tarvik/Scripts/" + name, code);
  }

  const std::vector<SeenCall>& Seen() const { return seen_; }
  void ClearSeen() { seen_.clear(); }
  // The texts of the notifications posted since the last ClearSeen.
  std::vector<std::string> Notifications() const;
  // Every text drawn (the strings of the draw calls), in order.
  std::vector<std::string> DrawnTexts() const;
  int SoundsPlayed() const;

  // A page of n plain rows "row 0" ... registered with the controller.
  MenuBase* PlainPage(MenuController& controller, int n, const std::string& title = "Page");

  std::string folder_;
  std::string previous_;
  std::vector<SeenCall> seen_;
  // Copies of the texts handed to the game-string native; their addresses are
  // the game strings it returns.
  std::deque<std::string> gameStrings_;
  std::vector<std::uint64_t> returnedStrings_;
};

float SlotFloat(std::uint64_t slot);
