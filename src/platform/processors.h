// How many processors the operating system offers the task, the figure the
// correction factor divides by.
#pragma once

#include <cstdint>

namespace platform {

// The processors online now; 0 when the system cannot tell.
int32_t processor_count();

}  // namespace platform
