/*
 * Names the DLL of each compute runtime, one candidate per list, without a folder.
 */
#include "platform/runtime_libraries.h"

namespace platform {

std::vector<std::string> cuda_driver_library() { return {"nvcuda.dll"}; }
std::vector<std::string> cal_runtime_library() { return {"amdcalrt64.dll"}; }
std::vector<std::string> opencl_library() { return {"OpenCL.dll"}; }

}  // namespace platform
