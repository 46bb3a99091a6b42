// The real task started by hand, as a person would: no "-t" and no client
// around it, so no init data and no project directory. Its cache file must
// land in the working directory, not at the root of the file system.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/fake_client.h"
#include "support/task_process.h"
#include "support/temp_dir.h"

namespace {

TEST(Startup, ByHandWithoutTestModeKeepsTheCacheInTheWorkingDirectory) {
    const std::string binary = task_binary();
    ASSERT_FALSE(binary.empty()) << "TASKSCOPE_BINARY is not set";
    const bool root_cache_before = file_exists("/cache") || file_exists("/cache.new");

    TempDir work;
    FakeClient rpc;
    TaskProcess task(binary, work.path(), {"-p", std::to_string(rpc.port()), "-c", "1", "-n", "1"});
    ASSERT_TRUE(task.started()) << task.start_error();
    int status = -1;
    ASSERT_TRUE(task.wait_end(60, status)) << read_file(work / "task.log");
    EXPECT_EQ(status, 0) << read_file(work / "task.log");

    if (!root_cache_before) {
        const bool written_at_root = file_exists("/cache") || file_exists("/cache.new");
        EXPECT_FALSE(written_at_root) << "the task wrote its cache file at /";
        if (written_at_root) {  // ours: do not leave it behind
            std::remove("/cache");
            std::remove("/cache.new");
        }
    }
    ASSERT_TRUE(file_exists(work / "cache")) << read_file(work / "task.log");
    EXPECT_NE(read_file(work / "cache").find("Last_new_wu\t"), std::string::npos);
}

}  // namespace
