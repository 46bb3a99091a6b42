// CUDA detection against the substitute CUDA driver (libcuda.so.1 on
// LD_LIBRARY_PATH, nvcuda.dll beside the Windows test program), scenarios
// that end normally (crashes: detect_gpus_test).
#include "host/gpu/cuda_detection.h"

#include <gtest/gtest.h>

#include "host/gpu/substitute_scenario.h"

namespace {

using Lines = std::vector<std::string>;

// Runs detect_cuda under a scenario text and checks the devices and message lines it gives back. A
// device in the text reads name|clock in kHz|multiprocessors, and keys such as init, count_rc and
// get_fail set what the driver's calls return. The count line is collected even when devices are
// found, because dropping it is left to the merge. The library list can be replaced to try a
// missing library or entry point.
DetectionLists<CudaDevice> run(const std::string& scenario,
                               const std::vector<std::string>& library = platform::cuda_driver_library()) {
    SubstituteScenario cuda("TS_CUDA", scenario);
    DetectionLists<CudaDevice> found;
    detect_cuda(found, library);
    return found;
}

TEST(CudaDetection, ReportsEachDeviceWithNameClockAndMultiprocessors) {
    auto found = run("device=GeForce GTX 1050 Ti|1392500|6;device=Tesla K80|823000|13");
    EXPECT_EQ(found.messages, Lines{"NVIDIA library reports 2 GPUs\n"});
    ASSERT_EQ(found.devices.size(), 2u);
    EXPECT_EQ(found.devices[0].name, "GeForce GTX 1050 Ti");
    EXPECT_EQ(found.devices[0].clock_khz, 1392500);
    EXPECT_EQ(found.devices[0].multiprocessors, 6);
    EXPECT_EQ(found.devices[0].ordinal, 0);
    EXPECT_EQ(found.devices[1].name, "Tesla K80");
    EXPECT_EQ(found.devices[1].ordinal, 1);
}

struct Case {
    const char* scenario;
    Lines messages;
    size_t devices;
};

TEST(CudaDetection, CountsAndFailuresGiveTheirLines) {
    // A count of 1 takes the singular "GPU"; 0 and -3 take the plural. The -3 is printed as it
    // came and then yields no device, although one is declared. With get_fail=1:101 the query for
    // device 1 returns 101: the count line stays, the error line follows it, and device 0 is kept.
    const Case cases[] = {
        {"device=GT 710|954000|1", {"NVIDIA library reports 1 GPU\n"}, 1},
        {"", {"NVIDIA library reports 0 GPUs\n"}, 0},
        {"count=-3;device=GT 710|954000|1", {"NVIDIA library reports -3 GPUs\n"}, 0},
        {"init=100;device=GT 710|954000|1", {"NVIDIA drivers present but no GPUs found\n"}, 0},
        {"count_rc=3", {"cuDeviceGetCount() returned 3\n"}, 0},
        {"device=A|1|1;device=B|2|2;get_fail=1:101",
         {"NVIDIA library reports 2 GPUs\n", "cuDeviceGet(1) returned 101\n"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto found = run(c.scenario);
        EXPECT_EQ(found.messages, c.messages);
        EXPECT_EQ(found.devices.size(), c.devices);
    }
}

TEST(CudaDetection, MissingLibraryOrEntryPointEndsWithOneLine) {
    EXPECT_EQ(run("device=A|1|1", {absent_library()}).messages, Lines{"No NVIDIA library found\n"});
    const std::string driver = platform::cuda_driver_library().front();
    // The device attribute and name entry points are each removed in turn, and the line must name
    // the one that is missing. No count line may come before it, so the check for entry points
    // precedes the device count.
    EXPECT_EQ(run("device=A|1|1", {substitute_variant("no_attribute", driver)}).messages,
              Lines{"cuDeviceGetAttribute() missing from NVIDIA library\n"});
    EXPECT_EQ(run("device=A|1|1", {substitute_variant("no_name", driver)}).messages,
              Lines{"cuDeviceGetName() missing from NVIDIA library\n"});
}

}  // namespace
