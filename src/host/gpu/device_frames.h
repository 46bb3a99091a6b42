// What a detection running in a guarded child sends its parent: one frame
// per message line or device, in the order found. Both ends run the same
// build, so the encoding is plain native-endian fields.
#pragma once

#include <string>

#include "host/gpu/cal_detection.h"
#include "host/gpu/cuda_detection.h"
#include "host/gpu/detection_log.h"
#include "host/gpu/gpu_descriptor.h"

std::string message_frame(const std::string& line);
std::string device_frame(const CudaDevice& device);
std::string device_frame(const CalDevice& device);
std::string device_frame(const GpuDescriptor& device);

// Appends what the frame carries to the lists; false (and nothing
// appended) for a frame that does not read whole.
bool take_frame(const std::string& frame, DetectionLists<CudaDevice>& lists);
bool take_frame(const std::string& frame, DetectionLists<CalDevice>& lists);
bool take_frame(const std::string& frame, DetectionLists<GpuDescriptor>& lists);
