// The host's GPU inventory through the vendors' runtimes: OpenCL, then the
// CUDA driver, then CAL, each run under a guard so that a crash or a hang
// inside a vendor library ends only that detection (with its "Caught
// SIGSEGV in ... detection" line) and keeps what it found before. The
// results are merged as gpu_merge.h describes. Only the merge can throw
// (memory exhaustion); the inventory keeps what was appended.
//
// The detections run with a home of their own in the working directory
// (the task's slot), kProbeHomeName, removed once they are done, and with
// the runtimes' kernel caches off: a vendor runtime that keeps a cache or
// a temporary file in its user's home leaves nothing behind on the host.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/gpu/gpu_descriptor.h"
#include "platform/runtime_libraries.h"

constexpr const char* kProbeHomeName = "gpu_probe_home";

struct GpuDetectionSetup {
    std::vector<std::string> opencl_library = platform::opencl_library();
    std::vector<std::string> cuda_library = platform::cuda_driver_library();
    std::vector<std::string> cal_library = platform::cal_runtime_library();
    // How long one detection may run before it counts as crashed.
    std::chrono::milliseconds time_limit{20000};
};

// Appends the messages and GPUs found to `inventory`.
void detect_gpus(GpuInventory& inventory, const GpuDetectionSetup& setup = GpuDetectionSetup());
