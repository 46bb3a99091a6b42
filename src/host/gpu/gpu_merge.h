// Merges what the three detections found into one inventory: the CUDA
// GPUs, then the CAL GPUs, then the GPUs only OpenCL sees. An OpenCL device
// that CUDA or CAL already reported is named in a message instead. A
// detection's own messages are kept only when it found no device.
// Only memory exhaustion can throw; the inventory keeps what was appended.
#pragma once

#include "host/gpu/cal_detection.h"
#include "host/gpu/cuda_detection.h"
#include "host/gpu/detection_log.h"
#include "host/gpu/gpu_descriptor.h"

struct DetectionResults {
    DetectionLists<GpuDescriptor> opencl;
    DetectionLists<CudaDevice> cuda;
    DetectionLists<CalDevice> cal;
};

void merge_detections(const DetectionResults& found, GpuInventory& inventory);
