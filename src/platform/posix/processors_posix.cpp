/*
 * Asks sysconf for the online processors and clamps the answer to int32_t.
 */
#include "platform/processors.h"

#include <unistd.h>

namespace platform {

int32_t processor_count() {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 0 here.
    if (online <= 0) return 0;
    return online > INT32_MAX ? INT32_MAX : static_cast<int32_t>(online);
}

}  // namespace platform
