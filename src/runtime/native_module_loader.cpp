// The Windows loaders for native modules: the module file is found along
// package.cpath as LuaJIT finds it, loaded by its full path with
// LoadLibraryExW so that its own folder is searched first for what it
// imports, and kept loaded until the state closes.
#include "runtime/native_module_loader.h"

#if defined(_WIN32)

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/file_names.h"
#include "platform/library_imports.h"
#include "platform/win32.h"

namespace {

// The registry's table of the libraries this state loaded, by path.
const char kLibrariesKey[] = "tarvik.native_libraries";
const char kLibraryType[] = "tarvik.native_library";
// package.loaders: 1 preload, 2 Lua files, 3 C modules, 4 C modules by their root's file.
constexpr int kCLoader = 3;
constexpr int kCRootLoader = 4;
constexpr DWORD kLongestPath = 32768;

struct Library {
  HMODULE module;
};

int CloseLibrary(lua_State* L) {
  auto* library = static_cast<Library*>(luaL_checkudata(L, 1, kLibraryType));
  if (library->module != nullptr) FreeLibrary(library->module);
  library->module = nullptr;
  return 0;
}

bool IsReadable(const std::string& path) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Where the templates of package.cpath put the module; "" when none does,
// with the files tried in tried, worded as LuaJIT words them.
std::string FindModuleFile(const char* cpath, const char* name, std::string& tried) {
  std::string relative = name;
  for (char& c : relative) {
    if (c == '.') c = '\\';
  }
  std::string templates = cpath;
  std::size_t start = 0;
  while (start <= templates.size()) {
    std::size_t end = templates.find(';', start);
    if (end == std::string::npos) end = templates.size();
    std::string file = templates.substr(start, end - start);
    start = end + 1;
    if (file.empty()) continue;
    for (std::size_t at = file.find('?'); at != std::string::npos; at = file.find('?', at + relative.size())) {
      file.replace(at, 1, relative);
    }
    if (IsReadable(file)) return file;
    tried += "\n\tno file '" + file + "'";
  }
  return {};
}

// luaopen_ and the name after its first '-', dots made underscores.
std::string OpenerName(const char* name) {
  const char* mark = std::strchr(name, '-');
  std::string opener = std::string("luaopen_") + (mark != nullptr ? mark + 1 : name);
  for (char& c : opener) {
    if (c == '.') c = '_';
  }
  return opener;
}

std::string FullPath(const std::string& path) {
  std::wstring wide = platform::WideName(path);
  std::wstring full(kLongestPath, L'\0');
  DWORD length = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), kLongestPath, &full[0], nullptr);
  if (length == 0 || length >= kLongestPath) return {};
  full.resize(length);
  return platform::Utf8Name(full.c_str());
}

std::string SystemText(DWORD error) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  text[length] = L'\0';
  std::string code = "error " + std::to_string(error);
  return length == 0 ? code : platform::Utf8Name(text) + " (" + code + ")";
}

// Why Windows refused the library, in words a module's author can act on.
std::string LoadFailure(const std::string& full, DWORD error) {
  if (error == ERROR_BAD_EXE_FORMAT) return "it is not a 64-bit Windows library (error 193)";
  if (error != ERROR_MOD_NOT_FOUND) return SystemText(error);
  std::string missing = platform::MissingImport(full);
  const char* advice = ": put it beside the module, or link it in (for mingw's C++ runtime, -static)";
  if (missing.empty()) return std::string("a library it needs is missing") + advice + " (error 126)";
  return "a library it needs is missing, " + missing + advice + " (error 126)";
}

// The module's own folder first, then the application's and the system's.
// Systems without that search (Windows 7 before its 2011 update) refuse
// the flags and get the older search that starts in the module's folder too.
HMODULE LoadBesideItsImports(const std::wstring& full) {
  HMODULE module =
      LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

// The state's library for path, loaded the first time; null with the
// reason in problem.
HMODULE OpenLibrary(lua_State* L, const std::string& path, std::string& problem) {
  lua_getfield(L, LUA_REGISTRYINDEX, kLibrariesKey);
  lua_getfield(L, -1, path.c_str());
  if (lua_isuserdata(L, -1)) {
    HMODULE module = static_cast<Library*>(lua_touserdata(L, -1))->module;
    lua_pop(L, 2);
    return module;
  }
  lua_pop(L, 1);
  std::string full = FullPath(path);
  std::wstring wide = platform::WideName(full);
  if (wide.empty()) {
    lua_pop(L, 1);
    problem = "its path cannot be made a full one";
    return nullptr;
  }
  // The userdata first, so that a library never outlives a failed allocation.
  auto* library = static_cast<Library*>(lua_newuserdata(L, sizeof(Library)));
  library->module = nullptr;
  luaL_getmetatable(L, kLibraryType);
  lua_setmetatable(L, -2);
  library->module = LoadBesideItsImports(wide);
  if (library->module == nullptr) {
    problem = LoadFailure(full, GetLastError());
    lua_pop(L, 2);
    return nullptr;
  }
  lua_setfield(L, -2, path.c_str());
  lua_pop(L, 1);
  return library->module;
}

lua_CFunction Opener(HMODULE module, const std::string& opener) {
  return reinterpret_cast<lua_CFunction>(reinterpret_cast<void*>(GetProcAddress(module, opener.c_str())));
}

// What a search left on the stack: the module's opener, the text of where
// it was not found (for require's message), or an error to raise.
enum class Found { kOpener, kNotFound, kError };

Found PushError(lua_State* L, const char* name, const std::string& file, const std::string& problem) {
  std::string text = "error loading module '" + std::string(name) + "' from file '" + file + "':\n\t" + problem;
  lua_pushlstring(L, text.data(), text.size());
  return Found::kError;
}

// The module name, from its own file or (fromRoot) from the file of the
// name's first part, "a" for "a.b". Lua errors are raised only by the
// caller, once these C++ objects are gone: the mingw build's frames run no
// destructor when a Lua error unwinds through them.
Found Search(lua_State* L, const char* name, const char* cpath, bool fromRoot) {
  std::string tried, problem;
  std::string fileName = name;
  if (fromRoot) fileName = fileName.substr(0, fileName.find('.'));
  std::string file = FindModuleFile(cpath, fileName.c_str(), tried);
  if (file.empty()) {
    lua_pushlstring(L, tried.data(), tried.size());
    return Found::kNotFound;
  }
  HMODULE module = OpenLibrary(L, file, problem);
  if (module == nullptr) return PushError(L, name, file, problem);
  std::string opener = OpenerName(name);
  lua_CFunction open = Opener(module, opener);
  if (open != nullptr) {
    lua_pushcfunction(L, open);
    return Found::kOpener;
  }
  if (!fromRoot) return PushError(L, name, file, "it has no function " + opener);
  std::string text = "\n\tno module '" + std::string(name) + "' in file '" + file + "'";
  lua_pushlstring(L, text.data(), text.size());
  return Found::kNotFound;
}

// C++ failures stay inside: a search that runs out of memory says so. Lua's
// own errors are no std::exception and pass on.
Found ProtectedSearch(lua_State* L, const char* name, const char* cpath, bool fromRoot) {
  try {
    return Search(L, name, cpath, fromRoot);
  } catch (const std::exception&) {
  }
  lua_pushliteral(L, "not enough memory to load a native module");
  return Found::kError;
}

int RunLoader(lua_State* L, bool fromRoot) {
  const char* name = luaL_checkstring(L, 1);
  if (fromRoot && std::strchr(name, '.') == nullptr) return 0;
  lua_getfield(L, lua_upvalueindex(1), "cpath");
  const char* cpath = lua_tostring(L, -1);
  if (cpath == nullptr) return luaL_error(L, "'package.cpath' must be a string");
  if (ProtectedSearch(L, name, cpath, fromRoot) == Found::kError) return lua_error(L);
  return 1;
}

int LoadModule(lua_State* L) { return RunLoader(L, false); }

// "a.b" from the file of "a", which holds luaopen_a_b.
int LoadModuleFromRoot(lua_State* L) { return RunLoader(L, true); }

void SetLoader(lua_State* L, int loaders, int index, lua_CFunction loader) {
  lua_pushvalue(L, -2);  // the package table, the loader's upvalue
  lua_pushcclosure(L, loader, 1);
  lua_rawseti(L, loaders, index);
}

}  // namespace

void InstallNativeModuleLoaders(lua_State* L) {
  if (luaL_newmetatable(L, kLibraryType)) {
    lua_pushcfunction(L, CloseLibrary);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kLibrariesKey);
  lua_getfield(L, -1, "loaders");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  int loaders = lua_gettop(L);
  SetLoader(L, loaders, kCLoader, LoadModule);
  SetLoader(L, loaders, kCRootLoader, LoadModuleFromRoot);
  lua_pop(L, 1);
}

#endif
