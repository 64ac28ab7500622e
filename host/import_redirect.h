// Points one function that a loaded module imports at a replacement, by
// rewriting the module's import address table (Windows only).
#pragma once

#include "platform/win32.h"

// False when the module does not import the function by name from that library.
bool RedirectImport(HMODULE module, const char* library, const char* function, void* replacement);
