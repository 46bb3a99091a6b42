// A stand-in for the CAL runtime (libaticalrt.so), playing the scenario of
// TS_CAL:
//   device=<target>|<engine clock MHz>|<SIMD count>   one per GPU, in order
//   init=<code>, count_rc=<code>, count=<n>
//   attribs_fail=<i>:<code>   calDeviceGetAttribs fails for ordinal i
//   crash=<i>[:<kind>], hang=<i>   in calDeviceGetAttribs for ordinal i
// Refuses an attribute record whose size word is not 68, as the runtime does.
#include <cstdint>
#include <cstring>

#include "scenario.h"

using substitute::Scenario;

namespace {

Scenario scenario() { return Scenario("TS_CAL"); }
constexpr int kBadParameter = 2;  // CAL_RESULT_INVALID_PARAMETER

}  // namespace

extern "C" {

#ifndef OMIT_calInit
int calInit() { return scenario().number("init", 0); }
#endif

#ifndef OMIT_calDeviceGetCount
int calDeviceGetCount(uint32_t* count) {
    Scenario s = scenario();
    int result = s.number("count_rc", 0);
    if (result != 0) return result;
    *count = static_cast<uint32_t>(s.number("count", static_cast<int>(s.rows("device").size())));
    return 0;
}
#endif

#ifndef OMIT_calDeviceGetAttribs
int calDeviceGetAttribs(uint32_t* attribs, uint32_t ordinal) {
    Scenario s = scenario();
    s.misbehave_at(static_cast<int>(ordinal));
    int result = s.code_for("attribs_fail", static_cast<int>(ordinal));
    if (result != 0) return result;
    auto devices = s.rows("device");
    if (attribs[0] != 68 || ordinal >= devices.size()) return kBadParameter;
    std::memset(attribs + 1, 0xEE, 64);  // every word the caller should not read
    attribs[1] = static_cast<uint32_t>(substitute::field_number(devices[ordinal], 0));
    attribs[5] = static_cast<uint32_t>(substitute::field_number(devices[ordinal], 1));
    attribs[8] = static_cast<uint32_t>(substitute::field_number(devices[ordinal], 2));
    return 0;
}
#endif

}  // extern "C"
