// GPUs and accelerators of every OpenCL platform, through the OpenCL
// library loaded by name at run time. Each device carries a chip code in
// the CAL target numbering, guessed from its name, so an AMD GPU that CAL
// already reported can be recognised. Failures are message lines; nothing
// is thrown and the library is never unloaded. A crash inside it is the
// caller's to guard against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gpu/detection_log.h"
#include "host/gpu/gpu_descriptor.h"
#include "platform/runtime_libraries.h"

// The chip code of a device name: the last entry of the chip-name list
// found in it (case-sensitive), -1 when none is.
int32_t opencl_chip_code(const std::string& device_name);

// `library`: the names to load. Devices come out as descriptors with their
// index left for the merge to assign.
void detect_opencl(DetectionLog<GpuDescriptor>& log,
                   const std::vector<std::string>& library = platform::opencl_library());
