#include "platform/runtime_libraries.h"

namespace platform {

std::vector<std::string> cuda_driver_library() { return {"libcuda.so.1", "libcuda.so"}; }
// The CAL runtime has never shipped a versioned soname on Linux.
std::vector<std::string> cal_runtime_library() { return {"libaticalrt.so"}; }
std::vector<std::string> opencl_library() { return {"libOpenCL.so.1", "libOpenCL.so"}; }

}  // namespace platform
