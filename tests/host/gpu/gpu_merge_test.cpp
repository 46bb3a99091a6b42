// The merge of the three detections' lists into one inventory.
#include "host/gpu/gpu_merge.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Builds the three detections' results by hand, merges them and compares the inventory as text
// rows with its messages, so no library or process is needed. CUDA and CAL devices are listed
// first, and an OpenCL device is then either matched to one of them, added under its vendor
// family, or dropped. Matching adds a message and leaves the listed entry as it was. A detection's
// own messages survive if it found no device.
CudaDevice cuda(const std::string& name, int32_t clock_khz, int32_t multiprocessors, int32_t ordinal) {
    CudaDevice d;
    d.name = name;
    d.clock_khz = clock_khz;
    d.multiprocessors = multiprocessors;
    d.ordinal = ordinal;
    return d;
}

// The board name comes from the real table, so a change to its wording also changes the rows these
// tests get.
CalDevice cal(int32_t target, int32_t clock, int32_t simd, int32_t ordinal) {
    CalDevice d;
    d.board_name = cal_board_name(target);
    d.engine_clock_mhz = clock;
    d.simd_count = simd;
    d.ordinal = ordinal;
    d.target = target;
    return d;
}

// The index is not set here because the merge numbers the GPUs. A target of -1 stands for a chip
// that was not recognised.
GpuDescriptor opencl(const std::string& name, const std::string& vendor, int32_t units, int32_t clock,
                     int32_t target = -1) {
    GpuDescriptor d;
    d.name = name;
    d.vendor = vendor;
    d.compute_units = units;
    d.clock_mhz = clock;
    d.target = target;
    return d;
}

// "vendor;index;name;target;units;clock" per GPU, as the records show them.
Lines rows(const GpuInventory& inventory) {
    Lines out;
    for (const GpuDescriptor& g : inventory.gpus) {
        out.push_back(g.vendor + ";" + std::to_string(g.index) + ";" + g.name + ";" + std::to_string(g.target) +
                      ";" + std::to_string(g.compute_units) + ";" + std::to_string(g.clock_mhz));
    }
    return out;
}

// Takes the results by const reference and starts from an empty inventory, so a test can alter its
// lists and merge again.
GpuInventory merged(const DetectionResults& found) {
    GpuInventory inventory;
    merge_detections(found, inventory);
    return inventory;
}

TEST(GpuMerge, NvidiaSeenByCudaAndOpenClIsListedOnce) {
    DetectionResults found;
    found.cuda.messages = {"NVIDIA library reports 1 GPU\n"};
    found.cuda.devices = {cuda("GeForce GTX 1050 Ti", 1392500, 6, 0)};
    // "GeForce GTX 1050 Ti" is contained in this longer name, which makes it a duplicate. The row
    // keeps the CUDA name and vendor, with 1392500 kHz given as 1392 MHz.
    found.opencl.devices = {opencl("NVIDIA GeForce GTX 1050 Ti", "NVIDIA Corporation", 6, 1392)};
    found.cal.messages = {"No ATI library found.\n"};
    GpuInventory inventory = merged(found);
    EXPECT_EQ(rows(inventory), Lines{"NVIDIA;0;GeForce GTX 1050 Ti;-1;6;1392"});
    EXPECT_EQ(inventory.messages, (Lines{"No ATI library found.\n",
                                         "Device NVIDIA GeForce GTX 1050 Ti already detected as NVIDIA GeForce GTX 1050 Ti\n"}));
}

TEST(GpuMerge, TwoIdenticalNvidiaGpusBothMatchTheFirstCudaDevice) {
    DetectionResults found;
    // A match does not use up the CUDA device, so both OpenCL entries can match ordinal 0. The
    // result is still right: two GPUs from CUDA, and one message for each OpenCL entry.
    found.cuda.devices = {cuda("GTX 1080", 1733000, 20, 0), cuda("GTX 1080", 1733000, 20, 1)};
    found.opencl.devices = {opencl("GTX 1080", "NVIDIA Corporation", 20, 1733),
                            opencl("GTX 1080", "NVIDIA Corporation", 20, 1733)};
    GpuInventory inventory = merged(found);
    EXPECT_EQ(rows(inventory), (Lines{"NVIDIA;0;GTX 1080;-1;20;1733", "NVIDIA;1;GTX 1080;-1;20;1733"}));
    EXPECT_EQ(inventory.messages, (Lines{"Device GTX 1080 already detected as NVIDIA GTX 1080\n",
                                         "Device GTX 1080 already detected as NVIDIA GTX 1080\n"}));
}

TEST(GpuMerge, NvidiaSeenOnlyByOpenClKeepsItsVendorText) {
    DetectionResults found;
    found.cuda.messages = {"No NVIDIA library found\n"};
    // With no CUDA device to compare against, the entry is added with its vendor text unchanged
    // instead of the short "NVIDIA" that CUDA devices get.
    found.opencl.devices = {opencl("GeForce RTX 3060", "NVIDIA Corporation", 28, 1777)};
    GpuInventory inventory = merged(found);
    EXPECT_EQ(rows(inventory), Lines{"NVIDIA Corporation;0;GeForce RTX 3060;-1;28;1777"});
    EXPECT_EQ(inventory.messages, Lines{"No NVIDIA library found\n"});
}

TEST(GpuMerge, AmdSeenByCalAndOpenClMatchesOnTargetAndSimdCount) {
    DetectionResults found;
    found.cal.devices = {cal(20, 925, 32, 0)};
    // Target 20 and 32 units agree with CAL, and that is enough: the names differ and so do the
    // clocks, 1000 against 925. The row keeps the CAL values.
    found.opencl.devices = {opencl("Tahiti", "Advanced Micro Devices, Inc.", 32, 1000, 20)};
    GpuInventory inventory = merged(found);
    EXPECT_EQ(rows(inventory), Lines{"ATI/AMD;0;AMD Radeon HD 7870/7950/7970 series (Tahiti);20;32;925"});
    EXPECT_EQ(inventory.messages,
              Lines{"Device Tahiti already detected as AMD AMD Radeon HD 7870/7950/7970 series (Tahiti)\n"});

    // The target is still 20, but 28 units are not 32, so the device is added as a second GPU with
    // index 1 and no message is written.
    found.opencl.devices = {opencl("Tahiti", "Advanced Micro Devices, Inc.", 28, 1000, 20)};
    inventory = merged(found);
    EXPECT_EQ(rows(inventory), (Lines{"ATI/AMD;0;AMD Radeon HD 7870/7950/7970 series (Tahiti);20;32;925",
                                      "ATI/AMD;1;Tahiti;20;28;1000"}));
    EXPECT_TRUE(inventory.messages.empty());
}

TEST(GpuMerge, VendorTextDecidesTheFamily) {
    DetectionResults found;
    found.cuda.devices = {cuda("Quadro", 1000000, 4, 0)};
    // Numbering runs per family: the hybrid follows Quadro as NVIDIA 1, the two Intel GPUs get 0
    // and 1, and Cedar starts ATI/AMD at 0. Intel and ATI texts are replaced by the family name,
    // while the NVIDIA one is kept.
    found.opencl.devices = {
        opencl("Radeon", "NVIDIA AMD hybrid", 10, 900),   // NVIDIA comes first: no CUDA name inside
        opencl("Iris Xe", "intel_gpu", 96, 1300),
        opencl("Arc", "intel_gpu", 512, 2100),
        opencl("Other", "Some Vendor", 4, 100),           // dropped without a word
        opencl("Cedar", "ATI Technologies Inc.", 2, 650, 11),
    };
    GpuInventory inventory = merged(found);
    EXPECT_EQ(rows(inventory), (Lines{"NVIDIA;0;Quadro;-1;4;1000", "NVIDIA AMD hybrid;1;Radeon;-1;10;900",
                                      "Intel;0;Iris Xe;-1;96;1300", "Intel;1;Arc;-1;512;2100",
                                      "ATI/AMD;0;Cedar;11;2;650"}));
    EXPECT_TRUE(inventory.messages.empty());
}

TEST(GpuMerge, MessagesOfADetectionThatFoundDevicesAreDropped) {
    DetectionResults found;
    found.opencl.messages = {"Couldn't get PLATFORM_VERSION for platform #0; error -30"};
    // The vendor is unknown, so this device does not reach the inventory. It still counts as
    // found, which is enough to drop the OpenCL message.
    found.opencl.devices = {opencl("X", "Unknown", 1, 1)};
    found.cuda.messages = {"NVIDIA library reports 0 GPUs\n"};
    found.cal.messages = {"No usable CAL devices found\n"};
    found.cal.devices = {};
    GpuInventory inventory = merged(found);
    EXPECT_TRUE(inventory.gpus.empty());
    EXPECT_EQ(inventory.messages, (Lines{"NVIDIA library reports 0 GPUs\n", "No usable CAL devices found\n"}));

    // With the device gone, the same message appears, after the CUDA and CAL ones.
    found.opencl.devices.clear();
    EXPECT_EQ(merged(found).messages,
              (Lines{"NVIDIA library reports 0 GPUs\n", "No usable CAL devices found\n",
                     "Couldn't get PLATFORM_VERSION for platform #0; error -30"}));
}

}  // namespace
