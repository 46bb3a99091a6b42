// The run-wide counters. Times are 32-bit seconds since the epoch.
#pragma once

#include <cstdint>

struct RunCounters {
    int32_t cycles_done = 0;          // cycles started; checkpoint line 1
    int32_t last_cycle_start = 0;     // start of the latest cycle; checkpoint line 2
    int32_t start_time = 0;           // start of this process; checkpoint line 3
    int32_t last_new_wu = 0;          // close of the latest new work unit count; cache file
    int32_t last_failed_request = 0;  // latest failed client request, 0 after a success
};
