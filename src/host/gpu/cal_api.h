// The CAL runtime entry points and attribute record the detection uses, as
// the runtime declares them (CALresult is an int-sized enum). Declared only
// to type the symbols looked up at run time; nothing links against them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cal_api {

// The device attribute record: 17 32-bit words. The caller sets
// struct_size; the detection reads target, engine_clock and simd_count.
struct DeviceAttribs {
    uint32_t struct_size;
    uint32_t target;  // a CALtarget, read as a signed number
    uint32_t local_ram;
    uint32_t uncached_remote_ram;
    uint32_t cached_remote_ram;
    uint32_t engine_clock;  // MHz
    uint32_t memory_clock;
    uint32_t wavefront_size;
    uint32_t simd_count;
    uint32_t rest[8];
};
static_assert(sizeof(DeviceAttribs) == 68, "the runtime expects 68 bytes");
static_assert(offsetof(DeviceAttribs, target) == 4 && offsetof(DeviceAttribs, engine_clock) == 20 &&
                  offsetof(DeviceAttribs, simd_count) == 32,
              "attribute offsets");

extern "C" {
int calInit();
int calDeviceGetCount(uint32_t* count);
int calDeviceGetAttribs(DeviceAttribs* attribs, uint32_t ordinal);
}

}  // namespace cal_api
