// Wall clock and sleep, the only notion of time the task has.
// The loop and the request spacing take a Clock so tests can inject a fake one
// and run hours of cycles in milliseconds.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the epoch.
    virtual int64_t now() = 0;
    // Sleeps for the whole duration, however often a signal interrupts it.
    virtual void sleep_ms(int64_t milliseconds) = 0;
};

// The real clock of the operating system.
Clock& system_clock();

}  // namespace platform
