/*
 * Serves one clock, shared by every caller: wall time in whole seconds, and sleeps of 64-bit
 * length cut into parts that Sleep can take.
 */
#include "platform/clock.h"

#include <windows.h>

#include <ctime>

namespace platform {
namespace {

class SystemClock : public Clock {
public:
    int64_t now() override { return static_cast<int64_t>(::time(nullptr)); }

    void sleep_ms(int64_t milliseconds) override {
        // Sleep takes 32 bits and reads all ones as forever.
        constexpr int64_t kLongest = 0x7FFFFFFF;
        // Zero or less returns at once; 0x80000000 sleeps 0x7FFFFFFF, then 1.
        while (milliseconds > 0) {
            int64_t part = milliseconds < kLongest ? milliseconds : kLongest;
            ::Sleep(static_cast<DWORD>(part));
            milliseconds -= part;
        }
    }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace platform
