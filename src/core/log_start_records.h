// The records that tell what ran (Tarvik's version and the game's, the
// natives loaded, the scripts found): each is logged once as it happens, and
// again at the head of every new log file that the size limit starts, so
// that whichever file a player attaches to a report holds them.
#pragma once

#include <string>

#include <easylogging++.h>

// Logs text at INFO and keeps it for the next log files.
void LogStartRecord(const std::string& text);

// Called when the library has moved a full log file aside: the next record
// written opens the new file with the kept start records.
void NoteLogFileStartedAgain();

// Configures the logger the kept records are written again through: as
// "default" is, to share its file, but not to the console. To be called
// after "default" is configured with config.
void ConfigureStartRecordLogger(const el::Configurations& config);

// Puts the record writer that honours NoteLogFileStartedAgain in place of
// the library's own; idempotent.
void InstallStartRecordWriter();
