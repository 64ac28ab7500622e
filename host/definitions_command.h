// tarvik-host --write-definitions: the editor definitions without the game.
#pragma once

#include <string>

// Loads ./Tarvik/Natives.json and writes the definitions into folder;
// the process's exit code: 0 written, 1 failed (with a message on stderr).
int WriteDefinitionsCommand(std::string folder);
