// Pictures of what a frame drew: the menu natives' rectangles, texts and the
// notifications then on screen, placed as the game places them on a
// 1920x1080 screen over a plain background.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// The plain background, red, green, blue.
constexpr int kScreenBackground[3] = {92, 100, 108};
// The font's em height at text scale 1.0, as a fraction of the screen height:
// the game's scale 0.4 then fills a 0.05 row the way the menu's layout expects.
constexpr double kTextEmPerScale = 0.06;

// Where the game shows its notifications: a stack at the top left, under the
// menu's title, each box as high as the title, newest on top.
constexpr double kNotificationTop = 0.11;
constexpr double kNotificationHeight = 0.06;
constexpr double kNotificationGap = 0.005;
constexpr double kNotificationMinWidth = 0.22;
constexpr double kNotificationPadding = 0.01;
constexpr double kNotificationTextScale = 0.4;
constexpr int kNotificationBox[4] = {0, 0, 0, 200};
constexpr int kNotificationText[4] = {255, 255, 255, 230};

struct TimedNotification {
  std::uint64_t frame;
  host::PostedNotification posted;
};

// The texts of the notifications on screen in `frame`, newest first: those
// posted at or before it whose display time has not run out, every frame
// advancing the tick count by frameMs.
std::vector<std::string> NotificationsShownAt(const std::vector<TimedNotification>& posted, std::uint64_t frame,
                                              DWORD frameMs);

// Writes the picture as a PNG file; false with a message when the font cannot
// be loaded or the file cannot be written.
bool SaveScreenshot(const host::ScreenFrame& frame, const std::vector<std::string>& notifications,
                    const std::string& path, std::string& error);
