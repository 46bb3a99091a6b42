// The processor clock, measured from the time-stamp counter against the
// high-resolution counter over 10000 ticks of the latter (about 1 ms).
#pragma once

#include <cstdint>

namespace platform {

// measure_cpu_mhz: MHz, or 0 without a high-resolution counter.
int32_t measure_cpu_mhz();

}  // namespace platform
