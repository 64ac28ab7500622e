// The debugger as the frame loop sees it: started once when the setting (or
// the substitute host's --debug) asks for it, pumped between frames on the
// script thread, stopped at shutdown.
#pragma once

// Starts the server when `debugger` is on (or forced); nothing otherwise.
void StartDebugger(bool forced);
// Between frames: handles the client's requests, sends what happened.
void PumpDebugger();
// Tells the client the game ends, continues every paused script and ends
// the server's thread within a second.
void StopDebugger();
// At process exit, where the system has ended the server's thread.
void AbandonDebugger();
// Whether the host asked for the debugger whatever the settings say.
bool DebuggerForcedByHost();
