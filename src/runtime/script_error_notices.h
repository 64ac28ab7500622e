// The notices that tell the player on screen that a script was disabled by
// an error: its file name and the first line of the message, cut to fit, at
// most one per script in 10 seconds so that a broken script cannot flood the
// screen. Scripts fail on the script thread and at shutdown; the frame loop
// takes the waiting notices and shows them (unless the setting
// notify_script_errors is off), so nothing is drawn from another thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How long a notice stays on screen, in milliseconds.
constexpr std::int32_t kScriptErrorNoticeMs = 5000;
// The shortest time between two notices of one script, in milliseconds.
constexpr std::uint32_t kScriptErrorNoticeIntervalMs = 10000;
// The longest notice, in characters.
constexpr std::size_t kScriptErrorNoticeLength = 90;

// Records that the script at path was disabled by the error with this message.
void NoteScriptError(const std::string& path, const char* message);

// The notices waiting to be shown, oldest first; none wait afterwards.
std::vector<std::string> TakeScriptErrorNotices();

// The text of a notice: "bad.lua: 3: attempt to index a nil value" for the
// message "./Tarvik/Scripts/bad.lua:3: attempt to index a nil value".
std::string ScriptErrorNoticeText(const std::string& path, const std::string& message);

// Forgets the waiting notices and when each script's last one was shown.
void ResetScriptErrorNotices();
