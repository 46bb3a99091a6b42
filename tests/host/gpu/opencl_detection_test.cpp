// OpenCL detection against the substitute OpenCL library (libOpenCL.so.1
// on LD_LIBRARY_PATH, OpenCL.dll beside the Windows test program), and the
// chip-name list.
#include "host/gpu/opencl_detection.h"

#include <gtest/gtest.h>

#include "host/gpu/substitute_scenario.h"

namespace {

using Lines = std::vector<std::string>;

// Runs detect_opencl under a scenario text and checks the GPUs and message lines it collects, plus
// the lookup from chip name to code. In the text a platform entry holds three return codes, for
// its version, its vendor and its device list, and the devices after it belong to it. A device
// reads name|vendor|units|clock, with optional letters for queries that fail. The library list can
// be replaced to try a missing library or entry point.
DetectionLists<GpuDescriptor> run(const std::string& scenario,
                                  const std::vector<std::string>& library = platform::opencl_library()) {
    SubstituteScenario opencl("TS_OPENCL", scenario);
    DetectionLists<GpuDescriptor> found;
    detect_opencl(found, library);
    return found;
}

TEST(OpenClChipNames, LastMatchingEntryWins) {
    // An entry matches anywhere in the name, and the search goes on after a hit. "SUPERSUMO" also
    // contains "SUMO", code 12, but the later entry gives 13; "Cayman Tahiti" gives 20 in either
    // word order.
    const std::pair<const char*, int32_t> cases[] = {
        {"Cypress", 8},
        {"ATI RV770", 5},
        {"GeForce GTX 1050 Ti", -1},
        {"", -1},
        {"Cayman Tahiti", 20},
        {"Tahiti Cayman", 20},  // list order decides, not name order
        {"SUPERSUMO", 13},
        {"SUMO", 12},
        {"Kuai", 16},
        {"Kauai", -1},  // the list spells it Kuai
        {"cypress", -1},  // case-sensitive
        {"Curacao", 31},
    };
    for (const auto& c : cases) EXPECT_EQ(opencl_chip_code(c.first), c.second) << c.first;
}

TEST(OpenClDetection, ReportsEveryGpuOfEveryPlatform) {
    // The devices of both platforms end up in one list, in platform order. The target is derived
    // from the device name, so the GeForce gets -1 while Tahiti and Cypress get their chip codes.
    auto found = run(
        "platform=0|0|0;device=Tahiti|Advanced Micro Devices, Inc.|32|1000;"
        "platform=0|0|0;device=GeForce GTX 1050 Ti|NVIDIA Corporation|6|1392;device=Cypress|AMD|20|850");
    EXPECT_TRUE(found.messages.empty());
    ASSERT_EQ(found.devices.size(), 3u);
    EXPECT_EQ(found.devices[0].name, "Tahiti");
    EXPECT_EQ(found.devices[0].vendor, "Advanced Micro Devices, Inc.");
    EXPECT_EQ(found.devices[0].compute_units, 32);
    EXPECT_EQ(found.devices[0].clock_mhz, 1000);
    EXPECT_EQ(found.devices[0].target, 20);
    EXPECT_EQ(found.devices[1].name, "GeForce GTX 1050 Ti");
    EXPECT_EQ(found.devices[1].target, -1);
    EXPECT_EQ(found.devices[2].target, 8);
}

struct Case {
    const char* scenario;
    Lines messages;
    size_t devices;
};

TEST(OpenClDetection, PlatformAndDeviceFailuresGiveTheirLines) {
    // A platform whose version query fails is skipped with its devices, but one whose vendor query
    // fails is still searched. Device failures do not remove the device: "nvuc" fails name,
    // vendor, units and clock of device 1, giving four lines and still two devices. An empty name
    // is reported as a failed name query, and that device is kept too. Most of these lines carry
    // no line break, unlike those about the library.
    const Case cases[] = {
        {"platforms_rc=-1001", {"clGetPlatformIDs() failed to return any OpenCL platforms\n"}, 0},
        {"", {}, 0},  // no platform at all
        {"platform=-30|0|0;device=X|NVIDIA|1|1;platform=0|0|0;device=Y|NVIDIA|2|2",
         {"Couldn't get PLATFORM_VERSION for platform #0; error -30"}, 1},
        {"platform=0|-5|0;device=X|NVIDIA|1|1", {"Couldn't get PLATFORM_VENDOR for platform #0; error -5"}, 1},
        {"platform=0|0|0", {}, 0},            // CL_DEVICE_NOT_FOUND: silent
        {"platform=0|0|-1;device=X|A|1|1", {}, 0},  // the same, reported as the code
        {"platform=0|0|-6;device=X|A|1|1", {"Couldn't get Device IDs for platform #0: error -6"}, 0},
        {"platform=0|0|0;device=A|B|1|1;device=X|Y|2|2|nvuc",
         {"clGetDeviceInfo failed to get name for device 1", "clGetDeviceInfo failed to get vendor for device 1",
          "clGetDeviceInfo failed to get max compute units for device 1",
          "clGetDeviceInfo failed to get max clock frequency for device 1"},
         2},
        {"platform=0|0|0;device=|NVIDIA|2|2", {"clGetDeviceInfo failed to get name for device 0"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto found = run(c.scenario);
        EXPECT_EQ(found.messages, c.messages);
        EXPECT_EQ(found.devices.size(), c.devices);
    }
}

TEST(OpenClDetection, MissingLibraryOrEntryPointEndsWithOneLine) {
    EXPECT_EQ(run("platform=0|0|0", {absent_library()}).messages, Lines{"No OpenCL library found\n"});
    // The library loads but lacks clGetPlatformInfo, so the detection must end with the line
    // naming it before it reports anything about platforms.
    const std::string no_info = substitute_variant("no_platform_info", platform::opencl_library().front());
    EXPECT_EQ(run("platform=0|0|0", {no_info}).messages,
              Lines{"clGetPlatformInfo() missing from OpenCL library\n"});
}

}  // namespace
