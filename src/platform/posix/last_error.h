// The per-thread last-error value that GetLastError reports.
#pragma once

#include "platform/win32.h"

namespace platform {
void SetLastError(DWORD error);
}
