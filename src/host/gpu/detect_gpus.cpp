#include "host/gpu/detect_gpus.h"

#include "host/gpu/device_frames.h"
#include "host/gpu/gpu_merge.h"
#include "host/gpu/opencl_detection.h"
#include "platform/guarded_probe.h"
#include "platform/probe_home.h"

namespace {

// The detection's side of the guard: every finding leaves at once, so
// nothing found before a crash is lost.
template <class Device>
class StreamedLog : public DetectionLog<Device> {
public:
    explicit StreamedLog(platform::ProbeChannel& channel) : channel_(channel) {}
    void message(const std::string& line) override { channel_.send(message_frame(line)); }
    void device(const Device& found) override { channel_.send(device_frame(found)); }

private:
    platform::ProbeChannel& channel_;
};

template <class Device>
using Detection = void (*)(DetectionLog<Device>&, const std::vector<std::string>&);

// The library names travel to the probe one per line.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        names.push_back(text.substr(start, end - start));
    }
    return names;
}

// The probe that runs one detection, apart from the task.
template <class Device, Detection<Device> detect>
void detection_probe(const std::string& library_names, platform::ProbeChannel& channel) {
    StreamedLog<Device> log(channel);
    detect(log, split(library_names));
}

// The runtimes' own switches for their kernel and shader caches, off: a
// detection compiles nothing and has nothing to keep. What a runtime writes
// all the same lands in the probes' home (ProbeHome), removed afterwards.
const platform::ProbeEnvironment kRuntimeCachesOff = {
    {"POCL_KERNEL_CACHE", "0"},              // PoCL
    {"CUDA_CACHE_DISABLE", "1"},             // NVIDIA's CUDA and OpenCL
    {"MESA_SHADER_CACHE_DISABLE", "true"},   // Mesa's OpenCL
    {"NEO_CACHE_PERSISTENT", "0"},           // Intel's compute runtime
};

// Where the probes run: their own home in the slot, caches off.
platform::ProbeEnvironment probe_environment(const platform::ProbeHome& home) {
    platform::ProbeEnvironment environment = home.variables();
    environment.insert(environment.end(), kRuntimeCachesOff.begin(), kRuntimeCachesOff.end());
    return environment;
}

// Runs one detection under the guard; false when it did not return.
template <class Device, Detection<Device> detect>
bool run_guarded(const std::vector<std::string>& library, const GpuDetectionSetup& setup,
                 const platform::ProbeEnvironment& environment, DetectionLists<Device>& lists) {
    auto receive = [&](const std::string& frame) { take_frame(frame, lists); };
    // A guard that cannot be set up (no process to spare) leaves the vendor
    // library untried and is reported like a crash: running it unguarded
    // could take the task down.
    return platform::run_guarded_probe(detection_probe<Device, detect>, joined(library), receive, setup.time_limit,
                                       environment) == platform::ProbeEnd::completed;
}

}  // namespace

void detect_gpus(GpuInventory& inventory, const GpuDetectionSetup& setup) {
    DetectionResults found;
    {
        const platform::ProbeHome home(kProbeHomeName);
        const platform::ProbeEnvironment environment = probe_environment(home);
        if (!run_guarded<GpuDescriptor, detect_opencl>(setup.opencl_library, setup, environment, found.opencl)) {
            inventory.messages.push_back("Caught SIGSEGV in OpenCL detection\n");
        }
        if (!run_guarded<CudaDevice, detect_cuda>(setup.cuda_library, setup, environment, found.cuda)) {
            inventory.messages.push_back("Caught SIGSEGV in NVIDIA GPU detection\n");
        }
        if (!run_guarded<CalDevice, detect_cal>(setup.cal_library, setup, environment, found.cal)) {
            inventory.messages.push_back("Caught SIGSEGV in ATI GPU detection\n");
        }
    }
    merge_detections(found, inventory);
}
