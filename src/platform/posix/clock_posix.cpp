#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

class SystemClock : public Clock {
public:
    int64_t now() override { return static_cast<int64_t>(::time(nullptr)); }

    void sleep_ms(int64_t milliseconds) override {
        if (milliseconds <= 0) return;
        timespec left{static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>((milliseconds % 1000) * 1000000)};
        // The BOINC runtime's timer signal cuts nanosleep short ten times a
        // second; carry on with what is left until the whole wait is done.
        while (::nanosleep(&left, &left) == -1 && errno == EINTR) {
        }
    }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace platform
