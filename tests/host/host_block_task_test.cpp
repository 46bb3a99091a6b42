// The host block in the real task process, under the BOINC runtime (its
// timer thread and signal handlers): a version 7 client with a GPU makes the
// task take its own inventory through the substitute vendor libraries, one
// of which crashes. The task writes what it found and runs on to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/gpu/substitute_scenario.h"
#include "host/host_fixture.h"

namespace {

// Runs the task in `work` in test mode; its exit status, or -1 when it had
// to be killed after a minute.
int run_task(const std::string& work, int port) {
    const char* binary = std::getenv("TASKSCOPE_BINARY");
    if (binary == nullptr) return -2;
    std::string port_text = std::to_string(port);
    std::vector<const char*> argv = {binary, "-t", work.c_str(), "-p", port_text.c_str(), "-n", "1", "-c", "1", nullptr};
    std::string log = work + "/stderr.log";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(work.c_str()) != 0) ::_exit(126);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(binary, const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int raw = 0;
    while (::waitpid(pid, &raw, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

TEST(HostBlockTask, CrashingVendorLibraryLeavesTheTaskRunning) {
    TempDir work;
    FakeClient client;
    client.set_version(7);
    client.set_host_info(host_info_with(cuda_coproc(2, "GTX 1080", 1733500, 20)));
    SubstituteScenario cuda("TS_CUDA", "device=GTX 1080|1733500|20;device=GTX 1080|1733500|20;device=X|1|1;crash=2");
    SubstituteScenario cal("TS_CAL", "");
    SubstituteScenario opencl("TS_OPENCL", "platform=0|0|0;device=GTX 1080|NVIDIA Corporation|20|1733");

    ASSERT_EQ(run_task(work.path(), client.port()), 0) << read_file(work / "stderr.log");

    std::string out = read_file(work / "out");
    EXPECT_NE(out.find("hostid;1\np_model;cpu;5;4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GPU;NVIDIA;0;GTX 1080;-1;20;1733\nGPU;NVIDIA;1;GTX 1080;-1;20;1733\n"), std::string::npos)
        << out;
    // The BOINC runtime sends the task's diagnostics to stderr.txt.
    std::string errors = read_file(work / "stderr.txt");
    EXPECT_NE(errors.find("Caught SIGSEGV in NVIDIA GPU detection\n"
                          "No usable CAL devices found\n"
                          "Device GTX 1080 already detected as NVIDIA GTX 1080\n"),
              std::string::npos)
        << errors;
}

}  // namespace
