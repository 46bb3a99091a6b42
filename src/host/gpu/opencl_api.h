// The OpenCL entry points the detection uses, with the standard's types.
// Declared only to type the symbols looked up at run time; nothing links
// against them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opencl_api {

using cl_int = int32_t;
using cl_uint = uint32_t;
using cl_device_type = uint64_t;
using cl_platform_id = struct _cl_platform_id*;
using cl_device_id = struct _cl_device_id*;

extern "C" {
cl_int clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms);
cl_int clGetPlatformInfo(cl_platform_id platform, cl_uint param_name, size_t param_value_size, void* param_value,
                         size_t* param_value_size_ret);
cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type, cl_uint num_entries,
                      cl_device_id* devices, cl_uint* num_devices);
cl_int clGetDeviceInfo(cl_device_id device, cl_uint param_name, size_t param_value_size, void* param_value,
                       size_t* param_value_size_ret);
}

constexpr cl_int kDeviceNotFound = -1;              // CL_DEVICE_NOT_FOUND
constexpr cl_uint kPlatformVersion = 0x0901;        // CL_PLATFORM_VERSION
constexpr cl_uint kPlatformVendor = 0x0903;         // CL_PLATFORM_VENDOR
constexpr cl_device_type kGpuOrAccelerator = 12;    // CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR
constexpr cl_uint kDeviceName = 0x102B;             // CL_DEVICE_NAME
constexpr cl_uint kDeviceVendor = 0x102C;           // CL_DEVICE_VENDOR
constexpr cl_uint kDeviceMaxComputeUnits = 0x1002;  // CL_DEVICE_MAX_COMPUTE_UNITS
constexpr cl_uint kDeviceMaxClockFrequency = 0x100C;  // CL_DEVICE_MAX_CLOCK_FREQUENCY, MHz

}  // namespace opencl_api
