#include "host/gpu_records.h"

#include <cstdio>
#include <cstring>

#include "client/rpc_requests.h"
#include "state/diagnostics.h"

namespace {

// Client major versions: from 7 on the task's own inventory, 6 the client's
// description, anything older nothing.
constexpr int kOwnInventoryFrom = 7;
constexpr int kClientDescription = 6;

void write_gpu_record(OutputFile& output, const char* vendor, int index, const char* name, int target,
                      int compute_units, int clock_mhz) {
    output.printf("GPU;%s;%d;%s;%d;%d;%d\n", vendor, index, name, target, compute_units, clock_mhz);
}

void report_own_inventory(OutputFile& output, const GpuDetectionSetup& setup) {
    GpuInventory inventory;
    try {
        detect_gpus(inventory, setup);
    } catch (...) {
        std::fprintf(stderr, "%s Erreur recherche GPU\n", msg_prefix());
    }
    // Exactly as the detections wrote them: some lines have no line feed.
    for (const std::string& line : inventory.messages) std::fputs(line.c_str(), stderr);
    for (const GpuDescriptor& gpu : inventory.gpus) {
        write_gpu_record(output, gpu.vendor.c_str(), gpu.index, gpu.name.c_str(), gpu.target, gpu.compute_units,
                         gpu.clock_mhz);
    }
}

// The client's CAL target as the number it sent: BOINC keeps it in an enum
// that names only the older chips, so it is read as the int it holds.
int cal_target(const CALdeviceattribs& attribs) {
    static_assert(sizeof attribs.target == sizeof(int), "CALtarget is an int-sized enum");
    int target;
    std::memcpy(&target, &attribs.target, sizeof target);
    return target;
}

// A version 6 client's description is trusted only with one GPU of a kind.
void report_client_description(OutputFile& output, const COPROCS& coprocs) {
    const COPROC_ATI& ati = coprocs.ati;
    if (ati.count == 1) {
        write_gpu_record(output, "ATI/AMD", 0, ati.name, cal_target(ati.attribs),
                         static_cast<int>(ati.attribs.numberOfSIMD), static_cast<int>(ati.attribs.engineClock));
    } else {
        std::fprintf(stderr, "%s Nombre de GPU ATI/AMD non conforme: %d\n", msg_prefix(), ati.count);
    }
    const COPROC_NVIDIA& nvidia = coprocs.nvidia;
    if (nvidia.count == 1) {
        write_gpu_record(output, "NVIDIA", 0, nvidia.prop.name, -1, nvidia.prop.multiProcessorCount,
                         nvidia.prop.clockRate / 1000);
    } else {
        std::fprintf(stderr, "%s Nombre de GPU NVIDIA non conforme: %d\n", msg_prefix(), nvidia.count);
    }
}

}  // namespace

void report_gpus(ClientSession& session, const GpuDetectionSetup& setup) {
    OutputFile& output = session.ctx.output;
    int major = exchange_versions(session);
    // Asked again only when the first exchange failed: an answer is an answer.
    if (major < 0) major = exchange_versions(session);
    // 8.x clients answer 8: every client from 7 on gets the own inventory.
    if (major >= kOwnInventoryFrom) {
        report_own_inventory(output, setup);
        return;
    }
    if (major == kClientDescription) report_client_description(output, session.host_info.coprocs);
}
