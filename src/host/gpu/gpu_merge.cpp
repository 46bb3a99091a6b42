/*
 * Builds the final GPU list from the three detections' results. CUDA and CAL devices are copied
 * first and counted, then each OpenCL device is sorted by vendor text and either matched to one of
 * those or added as new. The counts carry over into the OpenCL pass, where they number the added
 * devices. Devices are matched against the detection lists, not against the inventory, so entries
 * already in the inventory play no part.
 */
#include "host/gpu/gpu_merge.h"

namespace {

// Case matters: "Intel" does not contain "intel_gpu".
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void append_messages(const std::vector<std::string>& messages, GpuInventory& inventory) {
    inventory.messages.insert(inventory.messages.end(), messages.begin(), messages.end());
}

GpuDescriptor descriptor(const std::string& vendor, const std::string& name, int32_t clock_mhz,
                         int32_t compute_units, int32_t index, int32_t target) {
    GpuDescriptor gpu;
    gpu.name = name;
    gpu.vendor = vendor;
    gpu.clock_mhz = clock_mhz;
    gpu.compute_units = compute_units;
    gpu.index = index;
    gpu.target = target;
    return gpu;
}

}  // namespace

void merge_detections(const DetectionResults& found, GpuInventory& inventory) {
    // Each counter is the next free number in its family. After two CUDA devices, the first NVIDIA
    // device seen only by OpenCL gets index 2.
    int32_t nvidia = 0;
    int32_t ati = 0;
    int32_t intel = 0;

    for (const CudaDevice& c : found.cuda.devices) {
        // CUDA gives kHz and the descriptor holds MHz; the division drops the rest, so 1500500
        // becomes 1500.
        inventory.gpus.push_back(descriptor("NVIDIA", c.name, c.clock_khz / 1000, c.multiprocessors, c.ordinal, -1));
        ++nvidia;
    }
    if (found.cuda.devices.empty()) append_messages(found.cuda.messages, inventory);

    for (const CalDevice& a : found.cal.devices) {
        inventory.gpus.push_back(
            descriptor("ATI/AMD", a.board_name, a.engine_clock_mhz, a.simd_count, a.ordinal, a.target));
        ++ati;
    }
    if (found.cal.devices.empty()) append_messages(found.cal.messages, inventory);

    if (found.opencl.devices.empty()) {
        append_messages(found.opencl.messages, inventory);
        return;
    }
    for (const GpuDescriptor& d : found.opencl.devices) {
        if (contains(d.vendor, "NVIDIA")) {
            const CudaDevice* same = nullptr;
            for (const CudaDevice& c : found.cuda.devices) {
                // The OpenCL name may be longer than CUDA's, so containment is enough; the first
                // match wins.
                if (contains(d.name, c.name.c_str())) {
                    same = &c;
                    break;
                }
            }
            if (same != nullptr) {
                inventory.messages.push_back(
                    message_line("Device %s already detected as NVIDIA %s\n", d.name.c_str(), same->name.c_str()));
            } else {
                // Keeps OpenCL's own vendor text, where the AMD and Intel branches write a fixed
                // one.
                inventory.gpus.push_back(descriptor(d.vendor, d.name, d.clock_mhz, d.compute_units, nvidia++, -1));
            }
        } else if (contains(d.vendor, "ATI") || contains(d.vendor, "AMD") ||
                   contains(d.vendor, "Advanced Micro Devices, Inc.")) {
            const CalDevice* same = nullptr;
            for (const CalDevice& a : found.cal.devices) {
                // The two runtimes' names are not compared here. Family number and engine count
                // must both agree: target 20 with 32 engines does not match target 20 with 28, and
                // the device is then added as a new one.
                if (a.target == d.target && a.simd_count == d.compute_units) {
                    same = &a;
                    break;
                }
            }
            if (same != nullptr) {
                inventory.messages.push_back(
                    message_line("Device %s already detected as AMD %s\n", d.name.c_str(), same->board_name.c_str()));
            } else {
                inventory.gpus.push_back(
                    descriptor("ATI/AMD", d.name, d.clock_mhz, d.compute_units, ati++, d.target));
            }
        } else if (contains(d.vendor, "intel_gpu")) {
            // No other detection reports Intel devices, so there is nothing to match against.
            inventory.gpus.push_back(descriptor("Intel", d.name, d.clock_mhz, d.compute_units, intel++, -1));
        }
        // Any other vendor (a CPU device, say) is not a GPU of ours.
    }
}
