// The names under which this system's dynamic loader finds the GPU vendors'
// runtimes, versioned soname first. They are facts of the operating system,
// so they live here rather than in the detections.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> cuda_driver_library();  // NVIDIA CUDA driver
std::vector<std::string> cal_runtime_library();  // AMD CAL runtime
std::vector<std::string> opencl_library();       // OpenCL ICD loader

}  // namespace platform
