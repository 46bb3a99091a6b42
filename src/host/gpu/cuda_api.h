// The CUDA driver entry points the detection uses, as the driver declares
// them (CUresult is an int-sized enum, CUdevice an int). Declared only to
// type the symbols looked up at run time; nothing links against them.
#pragma once

namespace cuda_api {
extern "C" {
int cuInit(unsigned int flags);
int cuDeviceGetCount(int* count);
int cuDeviceGet(int* device, int ordinal);
int cuDeviceGetName(char* name, int length, int device);
int cuDeviceGetAttribute(int* value, int attribute, int device);
}

constexpr int kClockRate = 13;           // CU_DEVICE_ATTRIBUTE_CLOCK_RATE, kHz
constexpr int kMultiprocessorCount = 16;  // CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT
}  // namespace cuda_api
