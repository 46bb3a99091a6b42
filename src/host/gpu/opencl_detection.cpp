/*
 * Walks the OpenCL platforms and their GPU or accelerator devices and logs a descriptor for each
 * device. Missing library functions or a failed platform query end the run, whereas a failure on
 * one platform skips only that platform, and a failure on one device property is logged while the
 * device is still reported. The chip code is worked out from the device name, since it is what the
 * merge uses to recognise a device CAL has already found.
 */
#include "host/gpu/opencl_detection.h"

#include <algorithm>

#include "host/gpu/opencl_api.h"
#include "platform/dynamic_library.h"

using namespace opencl_api;

namespace {

// Pairs a piece of text to look for in a device name with the family number it stands for.
struct ChipName {
    const char* text;
    int32_t code;
};

// Tested in this order; a later match overrides an earlier one, so that
// "SUPERSUMO" beats "SUMO".
const ChipName kChipNames[] = {
    {"RV770", 5},      {"RV710", 6},       {"RV730", 7},       {"Cypress", 8},     {"Juniper", 9},
    {"Redwood", 10},   {"Cedar", 11},      {"SUMO", 12},       {"WinterPark", 12}, {"SUPERSUMO", 13},
    {"BeaverCreek", 13}, {"Wrestler", 14}, {"Loveland", 14},   {"Cayman", 15},     {"Kuai", 16},
    {"Barts", 17},     {"Turks", 18},      {"Caicos", 19},     {"Tahiti", 20},     {"Pitcairn", 21},
    {"Capeverde", 22}, {"Devastator", 23}, {"Scrapper", 24},   {"Oland", 25},      {"Bonaire", 26},
    {"Casper", 27},    {"Slimer", 28},     {"Kalindi", 29},    {"Hainan", 30},     {"Curacao", 31},
};

// These limits size the stack arrays below and are also passed to the runtime as the room
// available, so array and argument stay in step.
constexpr cl_uint kMaxPlatforms = 16;
constexpr cl_uint kMaxDevices = 64;

// The four functions looked up at run time. detect_opencl checks them all for null before using
// any, so the helpers call them without a test.
struct OpenCl {
    decltype(clGetPlatformIDs)* get_platform_ids;
    decltype(clGetPlatformInfo)* get_platform_info;
    decltype(clGetDeviceIDs)* get_device_ids;
    decltype(clGetDeviceInfo)* get_device_info;
};

// A text parameter into a 256-byte buffer; false when the call fails or
// the text is empty.
bool device_text(const OpenCl& cl, cl_device_id device, cl_uint parameter, std::string& text) {
    char buffer[256] = {};
    cl_int result = cl.get_device_info(device, parameter, sizeof buffer, buffer, nullptr);
    // Guarantees an end to the text even if the runtime filled all 256 bytes.
    buffer[sizeof buffer - 1] = '\0';
    // Set on failure as well, so the caller's field then holds whatever reached the buffer, or
    // nothing.
    text = buffer;
    return result == 0 && !text.empty();
}

bool device_number(const OpenCl& cl, cl_device_id device, cl_uint parameter, int32_t& number) {
    cl_uint value = 0;
    cl_int result = cl.get_device_info(device, parameter, sizeof value, &value, nullptr);
    // Written whatever the result; a failed call that stored nothing leaves 0.
    number = static_cast<int32_t>(value);
    return result == 0;
}

void detect_devices(const OpenCl& cl, cl_device_id* devices, cl_uint count, DetectionLog<GpuDescriptor>& log) {
    for (cl_uint k = 0; k < count; ++k) {
        // Counts within one platform, so the same number can appear in messages for devices of
        // different platforms.
        int number = static_cast<int>(k);
        GpuDescriptor gpu;
        // None of these four failures skips the device. It is logged below with the fields that
        // could be read.
        if (!device_text(cl, devices[k], kDeviceName, gpu.name)) {
            log.message(short_message_line("clGetDeviceInfo failed to get name for device %d", number));
        }
        if (!device_text(cl, devices[k], kDeviceVendor, gpu.vendor)) {
            log.message(short_message_line("clGetDeviceInfo failed to get vendor for device %d", number));
        }
        if (!device_number(cl, devices[k], kDeviceMaxComputeUnits, gpu.compute_units)) {
            log.message(short_message_line("clGetDeviceInfo failed to get max compute units for device %d", number));
        }
        if (!device_number(cl, devices[k], kDeviceMaxClockFrequency, gpu.clock_mhz)) {
            log.message(short_message_line("clGetDeviceInfo failed to get max clock frequency for device %d", number));
        }
        // Runs for every vendor; a name without a known chip gives -1.
        gpu.target = opencl_chip_code(gpu.name);
        log.device(gpu);
    }
}

}  // namespace

// The search is case-sensitive and takes the text anywhere in the name. "Tahiti" gives 20,
// "SUPERSUMO" sets 12 at "SUMO" and then 13, and a name with no entry gives -1.
int32_t opencl_chip_code(const std::string& device_name) {
    int32_t code = -1;
    for (const ChipName& chip : kChipNames) {
        // There is no early exit, because the last match must win.
        if (device_name.find(chip.text) != std::string::npos) code = chip.code;
    }
    return code;
}

void detect_opencl(DetectionLog<GpuDescriptor>& log, const std::vector<std::string>& library) {
    platform::DynamicLibrary opencl = platform::DynamicLibrary::load(library);
    if (!opencl) return log.message("No OpenCL library found\n");
    OpenCl cl = {
        opencl.function<decltype(clGetPlatformIDs)>("clGetPlatformIDs"),
        opencl.function<decltype(clGetPlatformInfo)>("clGetPlatformInfo"),
        opencl.function<decltype(clGetDeviceIDs)>("clGetDeviceIDs"),
        opencl.function<decltype(clGetDeviceInfo)>("clGetDeviceInfo"),
    };
    // Checked before the first call, so a library lacking one of the functions is not used at all.
    if (cl.get_platform_ids == nullptr) return log.message("clGetPlatformIDs() missing from OpenCL library\n");
    if (cl.get_platform_info == nullptr) return log.message("clGetPlatformInfo() missing from OpenCL library\n");
    if (cl.get_device_ids == nullptr) return log.message("clGetDeviceIDs() missing from OpenCL library\n");
    if (cl.get_device_info == nullptr) return log.message("clGetDeviceInfo() missing from OpenCL library\n");

    cl_platform_id platforms[kMaxPlatforms] = {};
    cl_uint platform_count = 0;
    if (cl.get_platform_ids(kMaxPlatforms, platforms, &platform_count) != 0) {
        return log.message("clGetPlatformIDs() failed to return any OpenCL platforms\n");
    }
    // The runtime returns how many platforms exist, not how many it stored. With 20 present only
    // 16 entries are filled, and the loop must stop there.
    platform_count = std::min(platform_count, kMaxPlatforms);

    for (cl_uint i = 0; i < platform_count; ++i) {
        int number = static_cast<int>(i);
        char text[256];
        // The version text is not used; the call serves as a test that the platform answers, and
        // one that does not is skipped.
        cl_int result = cl.get_platform_info(platforms[i], kPlatformVersion, sizeof text, text, nullptr);
        if (result != 0) {
            log.message(short_message_line("Couldn't get PLATFORM_VERSION for platform #%d; error %d", number, result));
            continue;
        }
        result = cl.get_platform_info(platforms[i], kPlatformVendor, sizeof text, text, nullptr);
        // Unlike the version, a missing vendor is only noted and the platform's devices are still
        // read.
        if (result != 0) {
            log.message(short_message_line("Couldn't get PLATFORM_VENDOR for platform #%d; error %d", number, result));
        }

        cl_device_id devices[kMaxDevices] = {};
        cl_uint device_count = 0;
        result = cl.get_device_ids(platforms[i], kGpuOrAccelerator, kMaxDevices, devices, &device_count);
        // Having no GPU is normal for a platform, for instance one that offers only a CPU, so it
        // is passed over without a message. This test must come before the error test, because the
        // not-found code is itself non-zero.
        if (result == kDeviceNotFound || (result == 0 && device_count == 0)) continue;
        if (result != 0) {
            log.message(short_message_line("Couldn't get Device IDs for platform #%d: error %d", number, result));
            continue;
        }
        // The count is the number of matching devices, which can exceed the array: 70 is cut to
        // the 64 that were stored.
        detect_devices(cl, devices, std::min(device_count, kMaxDevices), log);
    }
}
