/*
 * Loads the CAL runtime, looks up its three entry points, and turns each device it lists into a
 * CalDevice handed to the log. Control runs straight down and leaves at the first failure, so a
 * later step can rely on the earlier ones having succeeded. The family number read from the
 * attribute record drives both the board name and the SIMD count correction. Devices go out one at
 * a time, so those logged before an error stay reported.
 */
#include "host/gpu/cal_detection.h"

#include "host/gpu/cal_api.h"
#include "platform/dynamic_library.h"

namespace {

// Indexed by target. Targets 4 to 7 are not in chip order.
const char* const kBoards[] = {
    "ATI Radeon HD 2900 (RV600)",
    "ATI Radeon HD 2300/2400/3200/4200 (RV610)",
    "ATI Radeon HD 2600/3650 (RV630/RV635)",
    "ATI Radeon HD 3800 (RV670)",
    "ATI Radeon HD 4350/4550 (R710)",
    "ATI Radeon HD 4700/4800 (RV740/RV770)",
    "ATI Radeon (RV700 class)",
    "ATI Radeon HD 4600 series (R730)",
    "ATI Radeon HD 5800/5900 series (Cypress/Hemlock)",
    "ATI Radeon HD 5700 series (Juniper)",
    "ATI Radeon HD 5500/5600 series (Redwood)",
    "ATI Radeon HD 5400 series (Cedar)",
    "AMD Radeon HD 6370D/6380G/6410D/6480G (Sumo)",
    "AMD Radeon HD 6520G/6530D/6550D/6620G (SuperSumo)",
    "AMD Radeon HD 6200/6300/7300 series (Wrestler)",
    "AMD Radeon HD 6900 series (Cayman)",
    "AMD Radeon HD (Kauai)",
    "AMD Radeon HD 6790/6850/6870 series (Barts)",
    "AMD Radeon HD 6570/6670/7570/7670 series (Turks)",
    "AMD Radeon HD 6350/6450/7450/7470 series (Caicos)",
    "AMD Radeon HD 7870/7950/7970 series (Tahiti)",
    "AMD Radeon HD 7850/7870 series (Pitcairn)",
    "AMD Radeon HD 7700 series (Capeverde)",
    "AMD Radeon HD 7500/7600/8500/8600 series (Devastator)",
    "AMD Radeon HD 7400/7500/8300/8400 series (Scrapper)",
    "AMD Radeon HD 8600/8790M (Oland)",
    "AMD Radeon HD 7790 series (Bonaire)",
    "AMD Radeon HD (Casper)",
    "AMD Radeon HD (Slimer)",
    "AMD Radeon HD 8200/8300/8400 series (Kalindi)",
    "AMD Radeon HD 8600M (Hainan)",
    "AMD Radeon HD (Curacao)",
};
// Stands in for a target without a row, so callers get a printable name and never a null pointer.
const char* const kUnknownBoard = "AMD Radeon HD (unknown)";

// The runtime reports too many SIMD engines for the two smallest chips.
int32_t corrected_simd_count(int32_t target, int32_t reported) {
    // The reported figure is ignored for these two targets. The merge matches CAL and OpenCL
    // devices on target and SIMD count together, so a change here also changes which devices count
    // as duplicates.
    if (target == 1) return 1;
    if (target == 2) return 3;
    return reported;
}

}  // namespace

const char* cal_board_name(int32_t target) {
    // The cast folds both range checks into one: -1 becomes 4294967295, which is past the 32 rows,
    // so a negative target falls to the unknown name just as 32 does.
    uint32_t row = static_cast<uint32_t>(target);
    return row < sizeof kBoards / sizeof kBoards[0] ? kBoards[row] : kUnknownBoard;
}

void detect_cal(DetectionLog<CalDevice>& log, const std::vector<std::string>& library) {
    platform::DynamicLibrary cal = platform::DynamicLibrary::load(library);
    if (!cal) cal = platform::DynamicLibrary::load(library);
    if (!cal) return log.message("No ATI library found.\n");
    auto init = cal.function<decltype(cal_api::calInit)>("calInit");
    auto get_count = cal.function<decltype(cal_api::calDeviceGetCount)>("calDeviceGetCount");
    auto get_attribs = cal.function<decltype(cal_api::calDeviceGetAttribs)>("calDeviceGetAttribs");
    // All three pointers are checked before the first call, so a runtime lacking one of them is
    // never initialised.
    if (init == nullptr) return log.message("calInit() missing from CAL library\n");
    if (get_count == nullptr) return log.message("calDeviceGetCount() missing from CAL library\n");
    if (get_attribs == nullptr) return log.message("calDeviceGetAttribs() missing from CAL library\n");

    int result = init();
    if (result != 0) return log.message(message_line("calInit() returned %d\n", result));
    uint32_t count = 0;
    result = get_count(&count);
    if (result != 0) return log.message(message_line("calDeviceGetCount() returned %d\n", result));
    if (count == 0) return log.message("No usable CAL devices found\n");

    cal_api::DeviceAttribs attribs = {};
    // The record's size is filled in before the first call, as the runtime expects of its caller.
    // The one record serves the whole loop, and this field is not set again.
    attribs.struct_size = sizeof attribs;
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        result = get_attribs(&attribs, ordinal);
        // An error on one device ends the loop: with three devices and a failure at ordinal 1,
        // device 0 stays in the log and device 2 is not asked for.
        if (result != 0) return log.message(message_line("calDeviceGetAttribs() returned %d\n", result));
        CalDevice device;
        device.target = static_cast<int32_t>(attribs.target);
        device.board_name = cal_board_name(device.target);
        device.engine_clock_mhz = static_cast<int32_t>(attribs.engine_clock);
        device.simd_count = corrected_simd_count(device.target, static_cast<int32_t>(attribs.simd_count));
        device.ordinal = static_cast<int32_t>(ordinal);
        // Logged inside the loop so that, with a log that streams, a crash on the next device
        // cannot take this one with it.
        log.device(device);
    }
}
