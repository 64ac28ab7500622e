// tarvik-host --write-definitions DIR: the loaded plugin loads the database
// as it does at start-up and writes the same annotation files; the runner
// shows what it reports.
#include "host/definitions_command.h"

#include <cstdio>

int WriteDefinitionsCommand(WriteDefinitionsFunction write, const std::string& folder) {
  char report[1024];
  int result = write(folder.c_str(), report, sizeof report);
  std::fprintf(result == 0 ? stdout : stderr, "tarvik-host: %s\n", report);
  return result == 0 ? 0 : 1;
}
