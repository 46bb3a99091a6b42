// The display adapters as EnumDisplayDevicesA lists them, with the
// enumeration function a parameter so tests can play a system's answers.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/display_adapters.h"

namespace platform {

using EnumDisplayDevicesFunction = BOOL(WINAPI*)(LPCSTR device, DWORD index, PDISPLAY_DEVICEA record, DWORD flags);

// Adapters 0, 1, 2, ... up to the first index the function refuses.
std::vector<DisplayAdapter> enumerate_display_adapters(EnumDisplayDevicesFunction enumerate);

}  // namespace platform
