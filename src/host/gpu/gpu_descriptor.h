// One detected GPU, and the result of a detection run: the GPUs in the
// order they are reported and the message lines that say how the
// detections went, each exactly as formatted (most end with a line feed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GpuDescriptor {
    std::string name;           // at most 255 characters
    std::string vendor;         // "NVIDIA", "ATI/AMD", "Intel", or OpenCL's vendor text
    int32_t clock_mhz = 0;
    int32_t compute_units = 0;  // multiprocessors, SIMD engines or compute units
    int32_t index = 0;          // number within its family, from 0
    int32_t target = -1;        // AMD chip family number; -1 for the others
};

struct GpuInventory {
    std::vector<std::string> messages;
    std::vector<GpuDescriptor> gpus;
};
