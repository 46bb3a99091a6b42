/*
 * Asks the CUDA driver for its GPUs and passes each one to the log with name, clock,
 * multiprocessor count and ordinal. The entry points are resolved and checked first, then the
 * driver is initialised, then devices are counted and read in ordinal order. Failures up to and
 * including fetching a device handle end the run, while devices already logged remain.
 */
#include "host/gpu/cuda_detection.h"

#include "host/gpu/cuda_api.h"
#include "platform/dynamic_library.h"

void detect_cuda(DetectionLog<CudaDevice>& log, const std::vector<std::string>& library) {
    platform::DynamicLibrary cuda = platform::DynamicLibrary::load(library);
    if (!cuda) {
        log.message("No NVIDIA library found\n");
        return;
    }
    auto init = cuda.function<decltype(cuda_api::cuInit)>("cuInit");
    auto get_count = cuda.function<decltype(cuda_api::cuDeviceGetCount)>("cuDeviceGetCount");
    auto get_device = cuda.function<decltype(cuda_api::cuDeviceGet)>("cuDeviceGet");
    auto get_name = cuda.function<decltype(cuda_api::cuDeviceGetName)>("cuDeviceGetName");
    auto get_attribute = cuda.function<decltype(cuda_api::cuDeviceGetAttribute)>("cuDeviceGetAttribute");
    // These checks come before cuInit, so an incomplete library gets a message naming the first
    // missing function and no call is made into it.
    if (init == nullptr) return log.message("cuInit() missing from NVIDIA library\n");
    if (get_count == nullptr) return log.message("cuDeviceGetCount() missing from NVIDIA library\n");
    if (get_device == nullptr) return log.message("cuDeviceGet() missing from NVIDIA library\n");
    if (get_attribute == nullptr) return log.message("cuDeviceGetAttribute() missing from NVIDIA library\n");
    // Every device needs its name; calling through a null pointer would not do.
    if (get_name == nullptr) return log.message("cuDeviceGetName() missing from NVIDIA library\n");

    if (init(0) != 0) return log.message("NVIDIA drivers present but no GPUs found\n");
    int count = 0;
    int result = get_count(&count);
    if (result != 0) return log.message(message_line("cuDeviceGetCount() returned %d\n", result));
    // Logged on success too, but the merge drops it once a device is found. With a count of 0 it
    // is the last line, as the loop does not run.
    log.message(message_line("NVIDIA library reports %d GPU%s\n", count, count == 1 ? "" : "s"));

    for (int ordinal = 0; ordinal < count; ++ordinal) {
        int handle = 0;
        // The driver's handle is a separate value from the ordinal: the name and attribute calls
        // take the handle, and the report keeps the ordinal.
        result = get_device(&handle, ordinal);
        if (result != 0) return log.message(message_line("cuDeviceGet(%d) returned %d\n", ordinal, result));
        // Result codes of these three are not looked at: a device whose name or
        // attributes cannot be read is reported with what could be.
        char name[256] = {};
        get_name(name, sizeof name, handle);
        // Ends the text inside the buffer whatever the driver wrote, so the assignment to
        // device.name cannot read past it.
        name[sizeof name - 1] = '\0';
        CudaDevice device;
        device.name = name;
        get_attribute(&device.clock_khz, cuda_api::kClockRate, handle);
        get_attribute(&device.multiprocessors, cuda_api::kMultiprocessorCount, handle);
        device.ordinal = ordinal;
        log.device(device);
    }
}
