#include "platform/counters.h"

#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace platform {

// The monotonic raw clock exposed as a 10 MHz counter (100 ns ticks), the
// resolution the processor speed measurement was designed around.
static constexpr uint64_t kTicksPerSecond = 10000000;

bool hires_frequency(uint64_t& ticks_per_second) {
    timespec ts;
    if (::clock_getres(CLOCK_MONOTONIC_RAW, &ts) != 0) return false;
    ticks_per_second = kTicksPerSecond;
    return true;
}

uint64_t hires_counter() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kTicksPerSecond + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

uint64_t timestamp_counter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

}  // namespace platform
