// The text of the Lua language server's annotation files: one or more files
// per namespace of the native database, and tarvik.lua for the plugin's own
// globals. Pure text building; writing the files is definitions_folder's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "natives/native_db.h"

struct DefinitionFile {
  std::string name;  // file name inside the definitions folder
  std::string text;
  std::string space;  // the namespace it describes; empty for tarvik.lua
};

// A file grows past this many bytes only by its last native; the language
// server preloads files of up to 500 KB.
constexpr std::size_t kDefinitionFileLimit = 256 * 1024;

// True for a name Lua accepts as an identifier: letters, digits and '_', not
// starting with a digit, and no keyword.
bool IsLuaName(std::string_view name);

// The parameter names of a native as valid, distinct Lua names ("self" is
// taken by the method syntax).
std::vector<std::string> LuaParamNames(const NativeMethod& method);

// The annotation type of a parameter, and of a result ("" for none).
std::string ParamAnnotationType(const NativeParam& param);
std::string ResultAnnotationType(const NativeMethod& method);
// The class that stands for NativeObject values of a type.
std::string ObjectClassName(NativeType type);

// The files for one namespace, split at the size limit; empty when the name
// cannot be a Lua global. usedFileNames keeps file names distinct where the
// file system ignores letter case.
std::vector<DefinitionFile> NamespaceFiles(const std::string& name, const NativeNamespace& space,
                                           std::vector<std::string>& usedFileNames,
                                           std::size_t limit = kDefinitionFileLimit);

// tarvik.lua: native, misc, the VK_ constants, the object classes and the
// script's callback table.
DefinitionFile TarvikApiFile();

// Every file for the database, tarvik.lua last.
std::vector<DefinitionFile> BuildDefinitionFiles(const class NativeDB& db, std::size_t limit = kDefinitionFileLimit);

// The version of what BuildDefinitionFiles writes. A folder whose stamp names
// the same database bytes and this version is taken as current without
// building anything, so any change to the text written for the same database
// must raise it (the definitions tests pin the text of a sample to it).
constexpr int kDefinitionsWriterVersion = 3;
