// The real task under valgrind for a short run against the substitute
// client, results finishing on the way: no invalid read or write, no use of
// uninitialised memory, no leak that the task could free. Skipped where
// valgrind is missing and in the sanitizer build (the two do not mix).
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "storage/data_dir.h"
#include "support/fake_client.h"
#include "support/finishing_client.h"
#include "support/restart_checks.h"
#include "support/task_process.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define TASKSCOPE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TASKSCOPE_UNDER_ASAN 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::string valgrind_path() {
    for (const char* path : {"/usr/bin/valgrind", "/usr/local/bin/valgrind"})
        if (::access(path, X_OK) == 0) return path;
    return "";
}

TEST(Valgrind, ShortRunWithFinishingResultsIsClean) {
#ifdef TASKSCOPE_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer build's task cannot run under valgrind";
#endif
    const std::string valgrind = valgrind_path();
    if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
    const std::string binary = task_binary();
    ASSERT_FALSE(binary.empty()) << "TASKSCOPE_BINARY is not set";

    TempDir data;
    TempDir work;
    FakeClient rpc;
    constexpr int kResults = 4;
    FinishingClient client(data, rpc, project_dir_of(data.path(), FinishingClient::kUrl), {kResults, 0.5, 1.0});
    const std::vector<std::string> wrapper = {
        valgrind, "--quiet", "--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
        "--show-leak-kinds=definite",
        "--track-origins=yes", "--child-silent-after-fork=yes", "--log-file=" + (work / "valgrind.log")};
    TaskProcess task(binary, work.path(),
                     {"-t", data.path(), "-p", std::to_string(rpc.port()), "-c", "2", "-n", "6"}, wrapper);
    ASSERT_TRUE(task.started()) << task.start_error();

    // The results' time starts once the task follows all of them.
    const Clock::time_point start = Clock::now();
    Clock::time_point followed{};
    bool following = false;
    int status = -1;
    while (!task.ended(status)) {
        ASSERT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 300.0)
            << "the run under valgrind did not end";
        if (!following && file_exists(work / "cache") &&
            load_cache_checked(work / "cache").Result.size() == static_cast<size_t>(kResults)) {
            following = true;
            followed = Clock::now();
        }
        if (following) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - followed).count();
            client.advance(elapsed, true);
            client.advance(elapsed, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string report = file_exists(work / "valgrind.log") ? read_file(work / "valgrind.log") : "";
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report, "");

    // The run did what it is for: every finished result reported.
    const std::vector<std::string> lines = lines_of(read_file(work / "out"));
    for (int i = 0; i < kResults; ++i) {
        std::string why;
        EXPECT_TRUE(finish_group_present(lines, i, why)) << why;
    }
}

}  // namespace
