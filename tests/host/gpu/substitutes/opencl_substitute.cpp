// A stand-in for the OpenCL library (libOpenCL.so.1), playing the scenario
// of TS_OPENCL, whose entries are read in order:
//   platform=<version code>|<vendor code>|<device ids code>   opens a platform
//   device=<name>|<vendor>|<compute units>|<clock MHz>|<failing queries>
//       a GPU of the latest platform; failing queries is any of "n" (name),
//       "v" (vendor), "u" (compute units), "c" (clock)
//   platforms_rc=<code>   result of clGetPlatformIDs
//   crash=<k>[:<kind>], hang=<k>   in the name query of the k-th device
//       counted over all platforms
//   home_cache=<report path>   leaves a kernel cache file in its user's
//       cache folder at the first call, as PoCL does (scenario.h)
// A platform without devices answers CL_DEVICE_NOT_FOUND, as loaders do.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scenario.h"

using substitute::Scenario;

namespace {

constexpr int32_t kDeviceNotFound = -1;
constexpr int32_t kInvalidValue = -30;
constexpr int32_t kInvalidPlatform = -32;
constexpr int32_t kInvalidDevice = -33;

struct Device {
    std::vector<std::string> fields;
    int global = 0;  // position over all platforms
};

struct Platform {
    int version_code = 0;
    int vendor_code = 0;
    int ids_code = 0;
    std::vector<Device> devices;
};

std::vector<Platform> platforms(const Scenario& s) {
    std::vector<Platform> all;
    int global = 0;
    for (const auto& entry : s.entries()) {
        if (entry.first == "platform") {
            std::vector<std::string> codes = substitute::split_fields(entry.second);
            Platform p;
            p.version_code = substitute::field_number(codes, 0);
            p.vendor_code = substitute::field_number(codes, 1);
            p.ids_code = substitute::field_number(codes, 2);
            all.push_back(p);
        } else if (entry.first == "device" && !all.empty()) {
            Device d;
            d.fields = substitute::split_fields(entry.second);
            d.global = global++;
            all.back().devices.push_back(d);
        }
    }
    return all;
}

Scenario scenario() { return Scenario("TS_OPENCL"); }

// Ids are 1-based positions, never null.
void* platform_id(size_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)); }
void* device_id(size_t platform, size_t k) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>((platform << 8) + k + 1));
}

int32_t copy_text(const std::string& text, size_t size, void* value) {
    if (size < text.size() + 1) return kInvalidValue;
    std::memcpy(value, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

extern "C" {

#ifndef OMIT_clGetPlatformIDs
int32_t clGetPlatformIDs(uint32_t num_entries, void** ids, uint32_t* num_platforms) {
    Scenario s = scenario();
    s.leave_cache_file();
    int result = s.number("platforms_rc", 0);
    if (result != 0) return result;
    std::vector<Platform> all = platforms(s);
    for (size_t i = 0; i < all.size() && i < num_entries; ++i) ids[i] = platform_id(i);
    *num_platforms = static_cast<uint32_t>(all.size());
    return 0;
}
#endif

#ifndef OMIT_clGetPlatformInfo
int32_t clGetPlatformInfo(void* platform, uint32_t param, size_t size, void* value, size_t* size_ret) {
    std::vector<Platform> all = platforms(scenario());
    size_t i = reinterpret_cast<uintptr_t>(platform) - 1;
    if (i >= all.size()) return kInvalidPlatform;
    if (size_ret != nullptr) return kInvalidValue;  // the detection never asks for it
    if (param == 0x0901) return all[i].version_code != 0 ? all[i].version_code : copy_text("OpenCL 1.2", size, value);
    if (param == 0x0903) return all[i].vendor_code != 0 ? all[i].vendor_code : copy_text("Substitute", size, value);
    return kInvalidValue;
}
#endif

#ifndef OMIT_clGetDeviceIDs
int32_t clGetDeviceIDs(void* platform, uint64_t type, uint32_t num_entries, void** ids, uint32_t* num_devices) {
    std::vector<Platform> all = platforms(scenario());
    size_t i = reinterpret_cast<uintptr_t>(platform) - 1;
    if (i >= all.size()) return kInvalidPlatform;
    if (type != 12) return kInvalidValue;  // GPU and accelerator, nothing else
    if (all[i].ids_code != 0) return all[i].ids_code;
    if (all[i].devices.empty()) return kDeviceNotFound;
    for (size_t k = 0; k < all[i].devices.size() && k < num_entries; ++k) ids[k] = device_id(i, k);
    *num_devices = static_cast<uint32_t>(all[i].devices.size());
    return 0;
}
#endif

#ifndef OMIT_clGetDeviceInfo
int32_t clGetDeviceInfo(void* device, uint32_t param, size_t size, void* value, size_t* size_ret) {
    Scenario s = scenario();
    std::vector<Platform> all = platforms(s);
    uintptr_t id = reinterpret_cast<uintptr_t>(device) - 1;
    size_t i = id >> 8;
    size_t k = id & 0xFF;
    if (i >= all.size() || k >= all[i].devices.size()) return kInvalidDevice;
    if (size_ret != nullptr) return kInvalidValue;
    const Device& d = all[i].devices[k];
    std::string failing = substitute::field_text(d.fields, 4);
    auto fails = [&](char query) { return failing.find(query) != std::string::npos; };
    switch (param) {
        case 0x102B:
            s.misbehave_at(d.global);
            return fails('n') ? kInvalidValue : copy_text(substitute::field_text(d.fields, 0), size, value);
        case 0x102C:
            return fails('v') ? kInvalidValue : copy_text(substitute::field_text(d.fields, 1), size, value);
        case 0x1002:
        case 0x100C: {
            if (size != 4) return kInvalidValue;
            if (fails(param == 0x1002 ? 'u' : 'c')) return kInvalidValue;
            uint32_t number = static_cast<uint32_t>(substitute::field_number(d.fields, param == 0x1002 ? 2 : 3));
            std::memcpy(value, &number, sizeof number);
            return 0;
        }
        default:
            return kInvalidValue;
    }
}
#endif

}  // extern "C"
