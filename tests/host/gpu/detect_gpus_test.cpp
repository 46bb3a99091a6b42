// The whole detection through the guard, with the substitute libraries
// found through the loader's search (LD_LIBRARY_PATH; beside the Windows
// test program): merge, message order, and vendor libraries that crash or
// hang.
#include "host/gpu/detect_gpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "host/gpu/substitute_scenario.h"
#include "platform/working_directory.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Runs the three detections through detect_gpus and checks the merged inventory, both its GPUs and
// its message order. Scenario objects set up before the call steer the substitute libraries, and a
// GpuDetectionSetup replaces library names or the time limit. A detection that crashes, exits or
// hangs must leave the other two unaffected and keep the devices it had already sent. The line
// about such a fault comes ahead of the lines from the merge.
GpuInventory detect(const GpuDetectionSetup& setup = GpuDetectionSetup()) {
    GpuInventory inventory;
    detect_gpus(inventory, setup);
    return inventory;
}

// Shortens each GPU to "vendor index name", which is enough to check order, numbering and
// duplicates in one comparison.
Lines names(const GpuInventory& inventory) {
    Lines out;
    for (const GpuDescriptor& g : inventory.gpus) out.push_back(g.vendor + " " + std::to_string(g.index) + " " + g.name);
    return out;
}

TEST(DetectGpus, NoVendorLibraryGivesTheThreeLinesInCudaCalOpenClOrder) {
    GpuDetectionSetup setup;
    setup.opencl_library = {absent_library()};
    setup.cuda_library = {absent_library()};
    setup.cal_library = {absent_library()};
    GpuInventory inventory = detect(setup);
    EXPECT_TRUE(inventory.gpus.empty());
    EXPECT_EQ(inventory.messages,
              (Lines{"No NVIDIA library found\n", "No ATI library found.\n", "No OpenCL library found\n"}));
}

TEST(DetectGpus, OneNvidiaGpuSeenByCudaAndOpenCl) {
    SubstituteScenario cuda("TS_CUDA", "device=GeForce GTX 1050 Ti|1392500|6");
    SubstituteScenario cal("TS_CAL", "");
    // The OpenCL name contains the CUDA name, so this is taken for the same GPU and adds a message
    // instead of a second entry. The CUDA count line is absent from the expected messages because
    // that detection found a device.
    SubstituteScenario opencl("TS_OPENCL", "platform=0|0|0;device=NVIDIA GeForce GTX 1050 Ti|NVIDIA Corporation|6|1392");
    GpuInventory inventory = detect();
    ASSERT_EQ(inventory.gpus.size(), 1u);
    const GpuDescriptor& gpu = inventory.gpus[0];
    EXPECT_EQ(gpu.vendor, "NVIDIA");
    EXPECT_EQ(gpu.name, "GeForce GTX 1050 Ti");
    // CUDA gave 1392500 kHz; the inventory holds whole MHz, so the remainder of 500 is dropped.
    EXPECT_EQ(gpu.clock_mhz, 1392);
    EXPECT_EQ(gpu.compute_units, 6);
    EXPECT_EQ(gpu.index, 0);
    EXPECT_EQ(gpu.target, -1);
    EXPECT_EQ(inventory.messages,
              (Lines{"No usable CAL devices found\n",
                     "Device NVIDIA GeForce GTX 1050 Ti already detected as NVIDIA GeForce GTX 1050 Ti\n"}));
}

TEST(DetectGpus, AmdSeenByCalAndOpenCl) {
    SubstituteScenario cuda("TS_CUDA", "init=100");
    SubstituteScenario cal("TS_CAL", "device=15|880|24;device=20|925|32");
    // Cayman has 24 units in both lists and is a duplicate. Tahiti has 28 units here but 32 in
    // CAL, so it counts as another GPU and takes the next ATI/AMD index, 2.
    SubstituteScenario opencl("TS_OPENCL",
                              "platform=0|0|0;device=Cayman|Advanced Micro Devices, Inc.|24|880;"
                              "device=Tahiti|Advanced Micro Devices, Inc.|28|1000");
    GpuInventory inventory = detect();
    EXPECT_EQ(names(inventory), (Lines{"ATI/AMD 0 AMD Radeon HD 6900 series (Cayman)",
                                       "ATI/AMD 1 AMD Radeon HD 7870/7950/7970 series (Tahiti)",
                                       "ATI/AMD 2 Tahiti"}));
    EXPECT_EQ(inventory.messages, (Lines{"NVIDIA drivers present but no GPUs found\n",
                                         "Device Cayman already detected as AMD AMD Radeon HD 6900 series (Cayman)\n"}));
}

TEST(DetectGpus, CrashInCudaAfterTwoDevicesKeepsThemAndDropsCudaMessages) {
    // With crash=2 the fault comes at the third device, so "C" is lost while devices 0 and 1 have
    // already been sent. The count line is dropped because devices were found, which leaves the
    // fault line as the trace of the CUDA run.
    SubstituteScenario cuda("TS_CUDA", "device=GTX 1080|1733000|20;device=GTX 1080|1733000|20;device=C|1|1;crash=2");
    SubstituteScenario cal("TS_CAL", "");
    SubstituteScenario opencl("TS_OPENCL", "");
    GpuInventory inventory = detect();
    EXPECT_EQ(names(inventory), (Lines{"NVIDIA 0 GTX 1080", "NVIDIA 1 GTX 1080"}));
    EXPECT_EQ(inventory.messages, (Lines{"Caught SIGSEGV in NVIDIA GPU detection\n", "No usable CAL devices found\n"}));
}

TEST(DetectGpus, EveryKindOfFaultEndsOnlyItsDetection) {
    // The expected line says SIGSEGV for each kind, including a thrown exception and a plain exit,
    // so the text does not tell which fault occurred.
    for (const char* kind : {"SEGV", "BUS", "FPE", "ILL", "ABRT", "THROW", "EXIT"}) {
        SCOPED_TRACE(kind);
        SubstituteScenario cuda("TS_CUDA", "init=100");
        SubstituteScenario cal("TS_CAL", std::string("device=8|850|20;device=9|700|10;crash=1:") + kind);
        SubstituteScenario opencl("TS_OPENCL", "platform=0|0|0;device=GT 1030|NVIDIA Corporation|3|1468");
        GpuInventory inventory = detect();
        // The crash at device 1 leaves the first CAL device. CUDA found nothing to match GT 1030,
        // so it keeps its OpenCL vendor text, and its index starts at 0 apart from the ATI/AMD
        // numbering.
        EXPECT_EQ(names(inventory), (Lines{"ATI/AMD 0 ATI Radeon HD 5800/5900 series (Cypress/Hemlock)",
                                           "NVIDIA Corporation 0 GT 1030"}));
        EXPECT_EQ(inventory.messages, (Lines{"Caught SIGSEGV in ATI GPU detection\n",
                                             "NVIDIA drivers present but no GPUs found\n"}));
    }
}

// "NAME=value" lines.
std::map<std::string, std::string> variables_in(const std::string& text) {
    std::map<std::string, std::string> seen;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Splitting at the first equals sign keeps later ones in the value. Lines without one are
        // skipped, and a repeated name keeps its last value.
        const size_t equals = line.find('=');
        if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return seen;
}

// A runtime that keeps a cache in its user's home whatever it is told
// keeps it in the probes' own home in the slot instead, and that goes once
// the detections are done; what they find is the same.
TEST(DetectGpus, RuntimesLeaveNothingInTheUsersHome) {
    TempDir slot, user_home, reports;
    // Declared after slot, so it is destroyed before the directory it refers to.
    ScopedChdir in_slot(slot.path());
#ifdef _WIN32
    const char sep = '\\';
    // The user's home variables point at an empty directory of the test's own, so a runtime that
    // still used them would leave something for the emptiness check at the end to find.
    ScopedVariable profile("USERPROFILE", user_home.path());
    ScopedVariable local("LOCALAPPDATA", user_home / "AppData/Local");
    // Each pair is a variable and the path it must have below the probes' home; an empty path
    // means that home itself.
    const std::vector<std::pair<std::string, std::string>> homes = {
        {"USERPROFILE", ""}, {"APPDATA", "\\AppData\\Roaming"}, {"LOCALAPPDATA", "\\AppData\\Local"}, {"TEMP", "\\Temp"}};
#else
    const char sep = '/';
    ScopedVariable home("HOME", user_home.path());
    ScopedVariable cache("XDG_CACHE_HOME", user_home / ".cache");
    // Same pairs as on Windows, with this platform's variables. XDG_CONFIG_HOME and TMPDIR are not
    // set by the test, so their values have to come from the detection.
    const std::vector<std::pair<std::string, std::string>> homes = {
        {"HOME", ""}, {"XDG_CACHE_HOME", "/.cache"}, {"XDG_CONFIG_HOME", "/.config"}, {"TMPDIR", "/tmp"}};
#endif
    SubstituteScenario cuda("TS_CUDA", "device=GeForce GTX 1050 Ti|1392500|6");
    SubstituteScenario cal("TS_CAL", "");
    // The slash binds tighter than the plus, so the report's path is built first and then appended
    // to the scenario. The report goes to a third directory, because slot and user_home must both
    // be empty at the end.
    SubstituteScenario opencl("TS_OPENCL", "platform=0|0|0;device=NVIDIA GeForce GTX 1050 Ti|NVIDIA Corporation|6|1392;"
                                           "home_cache=" + reports / "seen");
    GpuInventory inventory = detect();
    EXPECT_EQ(names(inventory), Lines{"NVIDIA 0 GeForce GTX 1050 Ti"});
    EXPECT_EQ(inventory.messages,
              (Lines{"No usable CAL devices found\n",
                     "Device NVIDIA GeForce GTX 1050 Ti already detected as NVIDIA GeForce GTX 1050 Ti\n"}));

    // Built from the working directory as the platform reports it, not from slot.path(), since the
    // two may spell the same directory differently.
    const std::string probe_home = platform::working_directory() + sep + kProbeHomeName;
    std::map<std::string, std::string> seen = variables_in(read_text_file(reports / "seen"));
    // Looking up a variable that was not reported gives an empty string, which fails the
    // comparison too.
    for (const auto& [name, below] : homes) EXPECT_EQ(seen[name], probe_home + below) << name;
    EXPECT_EQ(seen["POCL_KERNEL_CACHE"], "0");
    EXPECT_EQ(seen["CUDA_CACHE_DISABLE"], "1");
    // A search limited to position 0 tests for a prefix. The separator is part of it, so a sibling
    // directory whose name merely starts the same way does not pass.
    EXPECT_EQ(seen["cache_file"].rfind(probe_home + sep, 0), 0u) << seen["cache_file"];
    EXPECT_FALSE(file_exists(probe_home));
    EXPECT_TRUE(std::filesystem::is_empty(user_home.path()));
    EXPECT_TRUE(std::filesystem::is_empty(slot.path()));
}

TEST(DetectGpus, HangingLibraryIsStoppedAtTheTimeLimit) {
    SubstituteScenario cuda("TS_CUDA", "init=100");
    SubstituteScenario cal("TS_CAL", "");
    // Hangs in the name query of its second device; the first was sent already.
    SubstituteScenario opencl("TS_OPENCL",
                              "platform=0|0|0;device=Barts|AMD|14|900;device=Turks|AMD|6|800;hang=1");
    GpuDetectionSetup setup;
    // Long enough for the detections that do return, where starting a
    // process is slow (Windows, wine).
    setup.time_limit = std::chrono::milliseconds(2000);
    GpuInventory inventory = detect(setup);
    EXPECT_EQ(names(inventory), Lines{"ATI/AMD 0 Barts"});
    // Running out of time gives the same line as a crash. It comes first although OpenCL lines
    // otherwise come last, because fault lines precede those of the merge.
    EXPECT_EQ(inventory.messages, (Lines{"Caught SIGSEGV in OpenCL detection\n",
                                         "NVIDIA drivers present but no GPUs found\n",
                                         "No usable CAL devices found\n"}));
}

}  // namespace
