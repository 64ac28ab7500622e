// The debug console that the plugin creates is a window of its own beside the
// game's, and what is done in it reaches the game: closing it ends every
// process attached to it, a selection in it holds every write to it (and so
// the script thread), Ctrl+C in it ends the process. These calls take those
// ways away from the console the plugin created.
#pragma once

// Removes the window's close command, turns QuickEdit off and has Ctrl+C and
// Ctrl+Break ignored. Each step that the system refuses is skipped.
void ProtectCreatedConsole();

// Takes the plugin's Ctrl+C handler away again before the console is freed,
// as the handler's code goes with the plugin. Nothing when it was not set.
void ReleaseConsoleProtection();
