// Rewrites one entry of a loaded module's import address table. The game
// stand-in uses it to give the plugin the game's clock instead of the system's.
#include "host/import_redirect.h"

#include <cstring>

namespace {

// Offsets in the headers count from the module's load address, so this works on a mapped image,
// not on a file's raw bytes.
template <typename T>
T* At(BYTE* base, DWORD offset) {
  return reinterpret_cast<T*>(base + offset);
}

bool Replace(ULONG_PTR* slot, void* replacement) {
  DWORD previous = 0;
  // The loader may leave the table read-only, where a plain write would fault.
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return false;
  *slot = reinterpret_cast<ULONG_PTR>(replacement);
  // Puts the old protection back; the call fails without a place to store the one it replaces, so
  // previous serves twice.
  VirtualProtect(slot, sizeof *slot, previous, &previous);
  return true;
}

}  // namespace

bool RedirectImport(HMODULE module, const char* library, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = At<IMAGE_NT_HEADERS>(base, static_cast<DWORD>(dos->e_lfanew));
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress); entry->Name != 0; ++entry) {
    if (_stricmp(At<char>(base, entry->Name), library) != 0) continue;
    // Loading overwrites FirstThunk's entries with function addresses; the names stay readable
    // through OriginalFirstThunk.
    DWORD lookup = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
    auto* names = At<IMAGE_THUNK_DATA>(base, lookup);
    auto* slots = At<IMAGE_THUNK_DATA>(base, entry->FirstThunk);
    // Both arrays run in parallel: the name at index 3 belongs to the slot at index 3.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal holds a number, not the offset of a name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* named = At<IMAGE_IMPORT_BY_NAME>(base, static_cast<DWORD>(names->u1.AddressOfData));
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
      return Replace(&slots->u1.Function, replacement);
    }
  }
  return false;
}
