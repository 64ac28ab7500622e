// tarvik-host --write-definitions: the editor definitions without the game,
// written by the plugin itself through the one function it exports for that.
#pragma once

#include <cstddef>
#include <string>

// The plugin's export: int TarvikWriteDefinitions(const char* folder, char*
// report, size_t size), 0 when written, 1 when not, the line to show in report.
constexpr const char* kWriteDefinitionsExport = "TarvikWriteDefinitions";
using WriteDefinitionsFunction = int (*)(const char* folder, char* report, std::size_t size);

// Has the plugin load ./Tarvik/Natives.json and write the definitions into
// folder; the process's exit code: 0 written, 1 failed (with a message on stderr).
int WriteDefinitionsCommand(WriteDefinitionsFunction write, const std::string& folder);
