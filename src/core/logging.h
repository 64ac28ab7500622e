// Logging set-up: the logger "default" of easylogging++, configured from the
// optional Log.conf, and the debug console that shows its records.
#pragma once

#include <easylogging++.h>

// Reconfigures the logger "default" from the configuration file; settings the
// file does not give keep the library's defaults. A missing or broken file is
// not an error.
void ConfigureLogging(const char* configFile);

// Gives the process a console when the logger writes to standard output:
// attaches to the parent's console, or creates one titled "Tarvik debug console",
// and reopens the standard streams on it; one it creates is protected from
// ending or freezing the game (core/console_protection.h). True when a
// console was opened.
bool OpenDebugConsole();

// Closes the standard streams if OpenDebugConsole reopened them on the
// console, and first stops every record going to them. Streams the process
// came with are left alone.
void CloseDebugConsoleStreams();
