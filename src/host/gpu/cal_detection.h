// ATI/AMD GPUs through the CAL runtime, loaded by name at run time, each
// named from the board table by the chip family number (the CAL target) the
// runtime reports. Every failure is one message line and the end of the
// detection; nothing is thrown. The runtime is neither shut down nor
// unloaded. A crash inside it is the caller's to guard against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gpu/detection_log.h"
#include "platform/runtime_libraries.h"

struct CalDevice {
    std::string board_name;        // from the board table
    int32_t engine_clock_mhz = 0;
    int32_t simd_count = 0;        // corrected for targets 1 and 2
    int32_t ordinal = 0;           // the number given to calDeviceGetAttribs
    int32_t target = 0;            // the CAL target as reported
};

// The board name of a CAL target; "AMD Radeon HD (unknown)" outside 0 to 31
// (negative targets included).
const char* cal_board_name(int32_t target);

// `library`: the names to load; the load is tried twice.
void detect_cal(DetectionLog<CalDevice>& log,
                const std::vector<std::string>& library = platform::cal_runtime_library());
