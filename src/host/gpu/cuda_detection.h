// NVIDIA GPUs through the CUDA driver library, loaded by name at run time.
// Every failure (no library, a missing entry point, an error code) is one
// message line and the end of the detection; nothing is thrown. No context
// is created and the library is never unloaded. A crash inside the driver
// is the caller's to guard against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gpu/detection_log.h"
#include "platform/runtime_libraries.h"

struct CudaDevice {
    std::string name;         // cuDeviceGetName, at most 255 characters
    int32_t clock_khz = 0;    // attribute 13
    int32_t multiprocessors = 0;  // attribute 16
    int32_t ordinal = 0;      // the number given to cuDeviceGet
};

// `library`: the names to load, the first that loads being used.
void detect_cuda(DetectionLog<CudaDevice>& log,
                 const std::vector<std::string>& library = platform::cuda_driver_library());
