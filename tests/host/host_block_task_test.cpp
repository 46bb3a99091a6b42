// The host block in the real task process, under the BOINC runtime (its
// timer thread and its handlers): a version 7 client with a GPU makes the
// task take its own inventory through the substitute vendor libraries, one
// of which crashes or hangs. The task writes what it found and runs on to
// its end.
#include <gtest/gtest.h>

#include "host/gpu/substitute_scenario.h"
#include "host/host_fixture.h"
#include "support/task_process.h"

namespace {

// Runs the task in `work` in test mode; its exit status, or -1 when it had
// to be stopped after two minutes (a hang is given up after 20 seconds).
int run_task(const std::string& work, int port) {
    if (task_binary().empty()) return -2;
    TaskProcess task(task_binary(), work, {"-t", work, "-p", std::to_string(port), "-n", "1", "-c", "1"});
    int status = -1;
    if (!task.started() || !task.wait_end(120, status)) return -1;
    return status;
}

struct Misbehaviour {
    const char* cuda_ending;  // appended to the CUDA substitute's scenario
    const char* message;      // what the task's diagnostics say of it
};

class HostBlockTask : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(HostBlockTask, MisbehavingVendorLibraryLeavesTheTaskRunning) {
    TempDir work;
    FakeClient client;
    client.set_version(7);
    client.set_host_info(host_info_with(cuda_coproc(2, "GTX 1080", 1733500, 20)));
    SubstituteScenario cuda("TS_CUDA", std::string("device=GTX 1080|1733500|20;device=GTX 1080|1733500|20;"
                                                   "device=X|1|1;") + GetParam().cuda_ending);
    SubstituteScenario cal("TS_CAL", "");
    SubstituteScenario opencl("TS_OPENCL", "platform=0|0|0;device=GTX 1080|NVIDIA Corporation|20|1733");

    ASSERT_EQ(run_task(work.path(), client.port()), 0) << read_file(work / "task.log");

    std::string out = read_file(work / "out");
    EXPECT_NE(out.find("hostid;1\np_model;cpu;5;4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GPU;NVIDIA;0;GTX 1080;-1;20;1733\nGPU;NVIDIA;1;GTX 1080;-1;20;1733\n"), std::string::npos)
        << out;
    // The BOINC runtime sends the task's diagnostics to stderr.txt.
    std::string errors = read_text_file(work / "stderr.txt");
    EXPECT_NE(errors.find(std::string(GetParam().message) +
                          "No usable CAL devices found\n"
                          "Device GTX 1080 already detected as NVIDIA GTX 1080\n"),
              std::string::npos)
        << errors;
}

INSTANTIATE_TEST_SUITE_P(Crash, HostBlockTask,
                         ::testing::Values(Misbehaviour{"crash=2", "Caught SIGSEGV in NVIDIA GPU detection\n"}));
// A hang costs the guard's 20 seconds: one kind is enough.
INSTANTIATE_TEST_SUITE_P(Hang, HostBlockTask,
                         ::testing::Values(Misbehaviour{"hang=2", "Caught SIGSEGV in NVIDIA GPU detection\n"}));

}  // namespace
