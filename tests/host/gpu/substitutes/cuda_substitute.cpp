// A stand-in for the CUDA driver library (libcuda.so.1), playing the
// scenario of TS_CUDA:
//   device=<name>|<clock kHz>|<multiprocessors>   one per GPU, in order
//   init=<code>          result of cuInit
//   count_rc=<code>      result of cuDeviceGetCount
//   count=<n>            count reported instead of the number of devices
//   get_fail=<i>:<code>  cuDeviceGet fails for ordinal i
//   crash=<i>[:<kind>], hang=<i>   in cuDeviceGet for ordinal i
// Built without an entry point when OMIT_<name> is defined.
#include <cstdio>

#include "scenario.h"

using substitute::Scenario;

namespace {

Scenario scenario() { return Scenario("TS_CUDA"); }
constexpr int kInvalidDevice = 101;  // CUDA_ERROR_INVALID_DEVICE
constexpr int kFirstHandle = 100;    // handles differ from ordinals, as in the real driver

}  // namespace

extern "C" {

#ifndef OMIT_cuInit
int cuInit(unsigned int flags) {
    if (flags != 0) return 1;
    return scenario().number("init", 0);
}
#endif

#ifndef OMIT_cuDeviceGetCount
int cuDeviceGetCount(int* count) {
    Scenario s = scenario();
    int result = s.number("count_rc", 0);
    if (result != 0) return result;
    *count = s.number("count", static_cast<int>(s.rows("device").size()));
    return 0;
}
#endif

#ifndef OMIT_cuDeviceGet
int cuDeviceGet(int* device, int ordinal) {
    Scenario s = scenario();
    s.misbehave_at(ordinal);
    int result = s.code_for("get_fail", ordinal);
    if (result != 0) return result;
    *device = kFirstHandle + ordinal;
    return 0;
}
#endif

#ifndef OMIT_cuDeviceGetName
int cuDeviceGetName(char* name, int length, int device) {
    auto devices = scenario().rows("device");
    size_t i = static_cast<size_t>(device - kFirstHandle);
    if (device < kFirstHandle || i >= devices.size() || length <= 0) return kInvalidDevice;
    std::snprintf(name, static_cast<size_t>(length), "%s", devices[i][0].c_str());
    return 0;
}
#endif

#ifndef OMIT_cuDeviceGetAttribute
int cuDeviceGetAttribute(int* value, int attribute, int device) {
    auto devices = scenario().rows("device");
    size_t i = static_cast<size_t>(device - kFirstHandle);
    if (device < kFirstHandle || i >= devices.size()) return kInvalidDevice;
    if (attribute == 13) *value = substitute::field_number(devices[i], 1);
    else if (attribute == 16) *value = substitute::field_number(devices[i], 2);
    else return 1;  // CUDA_ERROR_INVALID_VALUE
    return 0;
}
#endif

}  // extern "C"
