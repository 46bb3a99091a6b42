// The high-resolution counter and the processor's time-stamp counter,
// the two clocks the processor speed is measured with.
#pragma once

#include <cstdint>

namespace platform {

// Ticks per second of the high-resolution counter; false when there is none.
bool hires_frequency(uint64_t& ticks_per_second);
uint64_t hires_counter();

// The time-stamp counter; 0 on processors that have none.
uint64_t timestamp_counter();

}  // namespace platform
