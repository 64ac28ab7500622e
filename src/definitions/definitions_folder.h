// The folder of editor definitions: written whole from the database, with a
// record of what they were written from, so that an unchanged database
// writes nothing, and a stamp of the database file's bytes, so that an
// unchanged database file is known as such without building anything.
#pragma once

#include <cstddef>
#include <string>

#include "natives/native_db.h"

// The record beside the annotation files; not a Lua file, so editors skip it.
constexpr const char* kDefinitionsRecordFile = "source.json";
// The stamp beside it: the hash of the database's bytes and the writer's
// version that the record's files came from.
constexpr const char* kDefinitionsStampFile = "database.stamp";

enum class DefinitionsOutcome { kUnchanged, kWritten, kFailed };

struct DefinitionsResult {
  DefinitionsOutcome outcome = DefinitionsOutcome::kFailed;
  std::size_t files = 0;    // annotation files written
  std::string problem;      // what failed, naming the path
};

// Writes the definitions for db into folder (ending in a separator), which is
// created when missing. Unless evenIfCurrent, a folder whose record matches
// what db gives, with every file present, is left alone; when its stamp
// names db's file bytes (db.sourceHash) and this writer, nothing is built to
// find that out.
DefinitionsResult WriteDefinitions(const class NativeDB& db, const std::string& folder, bool evenIfCurrent);

// After a successful database load: brings Tarvik's definitions folder up to
// date and logs what happened.
void UpdateEditorDefinitions(const class NativeDB& db);

// Without the game (the exported TarvikWriteDefinitions): loads the game
// folder's Natives.json and writes the definitions for it into folder, a
// separator added when it has none. True when they were written; report
// says what was written, or why nothing was.
bool WriteDefinitionsFromGameFolder(std::string folder, std::string& report);
