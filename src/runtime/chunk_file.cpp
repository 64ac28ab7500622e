// LoadChunkFile (chunk_file.h): the file read piece by piece into lua_load.
#include "runtime/chunk_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_names.h"

namespace {

// Carries the open file from one ReadPiece call to the next. The buffer lives here because Lua
// still reads a returned piece after ReadPiece has returned.
struct FileReader {
  std::FILE* file;
  char buffer[4096];
};

const char* ReadPiece(lua_State*, void* data, size_t* size) {
  auto* reader = static_cast<FileReader*>(data);
  if (std::feof(reader->file)) return nullptr;
  *size = std::fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
  // Zero bytes ends the chunk, whether at the end of the file or on a read error, so LoadChunkFile
  // has to ask ferror which it was.
  return *size > 0 ? reader->buffer : nullptr;
}

}  // namespace

int LoadChunkFile(lua_State* L, const std::string& path) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (file == nullptr) {
    lua_pushfstring(L, "cannot open %s: %s", path.c_str(), std::strerror(errno));
    return LUA_ERRFILE;
  }
  std::string chunkName = "@" + path;
  FileReader reader{file, {}};
  int status = lua_load(L, ReadPiece, &reader, chunkName.c_str());
  bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  int error = errno;
  std::fclose(file);
  if (!failed) return status;
  // Drops what lua_load left, chunk or message, so one value remains.
  lua_pop(L, 1);
  lua_pushfstring(L, "cannot read %s: %s", path.c_str(), std::strerror(error));
  return LUA_ERRFILE;
}
