// A clock for tests: time stands still until the code sleeps or the test
// moves it, so hours of cycles run in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

class FakeClock : public platform::Clock {
public:
    explicit FakeClock(int64_t start = 1700000000) : now_(start) {}

    int64_t now() override { return now_; }
    void sleep_ms(int64_t milliseconds) override {
        sleeps.push_back(milliseconds);
        elapsed_ms_ += milliseconds > 0 ? milliseconds : 0;
        now_ += elapsed_ms_ / 1000;
        elapsed_ms_ %= 1000;
        if (on_sleep) on_sleep();
    }
    void advance(int64_t seconds) { now_ += seconds; }
    void set(int64_t seconds) { now_ = seconds; }

    std::vector<int64_t> sleeps;       // every sleep asked for, in order
    std::function<void()> on_sleep;    // runs after each sleep

private:
    int64_t now_;
    int64_t elapsed_ms_ = 0;
};
