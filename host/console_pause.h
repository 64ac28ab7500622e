// A runner started from Explorer (a double-click on tarvik-host.exe) has a
// console window of its own, which closes with the process: what it said,
// an error or the log, would vanish before it could be read. Such a window
// stays open after the last line until a key is pressed.
#pragma once

// Registers the wait to run when the runner exits. Does nothing on Linux,
// nor where the console is shared (a Command Prompt's) or there is none.
void KeepOwnConsoleOpenAtExit();
