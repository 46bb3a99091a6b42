/*
 * Spins on the high-resolution counter while the time-stamp counter runs, then scales the ratio of
 * both differences to MHz.
 */
#include "platform/cpu_clock.h"

#include "platform/counters.h"

namespace platform {

int32_t measure_cpu_mhz() {
    uint64_t frequency = 0;
    if (!hires_frequency(frequency)) return 0;
    uint64_t t0 = timestamp_counter();
    uint64_t c0 = hires_counter();
    while (hires_counter() - c0 < 10000) {
    }
    uint64_t t1 = timestamp_counter();
    uint64_t c1 = hires_counter();
    if (c1 == c0) return 0;
    // With 10000000 ticks per second, 3000000 time-stamp ticks over 10000 counter ticks give 3000.
    double mhz = (static_cast<double>(t1) - static_cast<double>(t0)) * static_cast<double>(frequency) /
                 static_cast<double>(c1 - c0) / 1000000.0;
    // Converting a double outside the int32_t range is undefined, so it is tested first.
    if (!(mhz > -2147483648.0 && mhz < 2147483648.0)) return 0;
    return static_cast<int32_t>(mhz);
}

}  // namespace platform
