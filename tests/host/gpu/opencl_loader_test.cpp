// OpenCL detection through the system's own loader (ocl-icd), with the
// PoCL platform installed: a real platform whose only device is the CPU.
// Runs through the guard, so the loader's state never enters this process
// and each test sees its own ICD configuration.
#include "host/gpu/detect_gpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/environment.h"
#include "support/temp_dir.h"

namespace {

GpuInventory detect_opencl_only() {
    GpuDetectionSetup setup;
    setup.cuda_library = {"libtaskscope-absent.so.1"};
    setup.cal_library = {"libtaskscope-absent.so.1"};
    GpuInventory inventory;
    detect_gpus(inventory, setup);
    return inventory;
}

const std::vector<std::string> kNoCudaNoCal = {"No NVIDIA library found\n", "No ATI library found.\n"};

TEST(OpenClLoader, CpuOnlyPlatformGivesNoDeviceAndNoLine) {
    GpuInventory inventory = detect_opencl_only();
    EXPECT_TRUE(inventory.gpus.empty());
    EXPECT_EQ(inventory.messages, kNoCudaNoCal);
}

TEST(OpenClLoader, WithoutAnyIcdThePlatformListingDecides) {
    TempDir vendors;  // an empty ICD directory
    ::setenv("OCL_ICD_VENDORS", vendors.path().c_str(), 1);
    GpuInventory inventory = detect_opencl_only();
    ::unsetenv("OCL_ICD_VENDORS");
    EXPECT_TRUE(inventory.gpus.empty());
    std::vector<std::string> expected = kNoCudaNoCal;
    expected.push_back("clGetPlatformIDs() failed to return any OpenCL platforms\n");
    EXPECT_EQ(inventory.messages, expected);
}

// PoCL keeps a file in its user's cache folder whenever it starts: the
// detection's own home in the slot takes it, and goes.
TEST(OpenClLoader, PoclLeavesNothingInTheUsersHomeOrTheSlot) {
    TempDir slot, home;
    ScopedChdir in_slot(slot.path());
    ScopedVariable user_home("HOME", home.path());
    ScopedVariable user_cache("XDG_CACHE_HOME", home / ".cache");
    GpuInventory inventory = detect_opencl_only();
    EXPECT_EQ(inventory.messages, kNoCudaNoCal);
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    EXPECT_TRUE(std::filesystem::is_empty(slot.path()));
}

}  // namespace
