// Logging set-up: the logger "default" of easylogging++, configured from the
// optional Log.conf, and the debug console that shows its records.
#pragma once

#include <easylogging++.h>

// Reconfigures the logger "default" from the configuration file, or from the
// fallback file when configFile does not exist; settings the file does not
// give keep the library's defaults. A missing or broken file is not an error.
// A log file with a size limit (MAX_LOG_FILE_SIZE) keeps its previous content
// as "<file>.1" each time it reaches the limit, at a record or at start-up.
void ConfigureLogging(const char* configFile, const char* fallbackFile = nullptr);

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
