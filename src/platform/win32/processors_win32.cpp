/*
 * Reports GetSystemInfo's processor count, capped at INT32_MAX so that the cast cannot turn it
 * negative.
 */
#include "platform/processors.h"

#include <windows.h>

#include <climits>

namespace platform {

int32_t processor_count() {
    SYSTEM_INFO info;
    ZeroMemory(&info, sizeof info);
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.dwNumberOfProcessors);
}

}  // namespace platform
