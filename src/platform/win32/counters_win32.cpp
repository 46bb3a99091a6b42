/*
 * Reads two tick counts: the performance counter, which hires_frequency converts to seconds, and
 * the processor's time stamp counter, given without a rate.
 */
#include "platform/counters.h"

#include <windows.h>
#include <intrin.h>

namespace platform {

bool hires_frequency(uint64_t& ticks_per_second) {
    LARGE_INTEGER frequency;
    // On failure the caller's value stays as it was.
    if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return false;
    ticks_per_second = static_cast<uint64_t>(frequency.QuadPart);
    return true;
}

uint64_t hires_counter() {
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart);
}

uint64_t timestamp_counter() { return __rdtsc(); }

}  // namespace platform
