// The real task when the disk refuses its writes. A full disk (a file size
// limit put on the running task) holds back output records, which reach
// the file once the disk takes writes again, after one diagnostic line. A
// checkpoint or cache file that cannot be written leaves the previous one
// as it was and is reported ("checkpoint failed"), and the run goes on.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "record_grammar.h"
#include "storage/data_dir.h"
#include "support/fake_client.h"
#include "support/finishing_client.h"
#include "support/restart_checks.h"
#include "support/task_process.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Saves go through a new file renamed over the old one: a new inode while
// the old file stays (a freed number can come back on a later save).
ino_t inode_of(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

time_t modified_at(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
}

// Dates a file back to 2000 so that a later save shows in its time.
bool date_back(const std::string& path) {
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

long long file_bytes(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// A limit on the size of every file the process writes: the disk is full
// for it beyond `bytes`. SIGXFSZ is ignored by the task (set before it
// starts), so a write past the limit fails as on a full disk.
bool limit_file_size(int pid, rlim_t bytes) {
    rlimit limit{bytes, RLIM_INFINITY};
    return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

class WriteFailures : public ::testing::Test {
protected:
    WriteFailures()
        : binary(task_binary()),
          client(data, rpc, project_dir_of(data.path(), FinishingClient::kUrl), {kResults, 0.5, 0.4}) {}

    std::vector<std::string> args(int cycles) const {
        return {"-t", data.path(), "-p", std::to_string(rpc.port()), "-c", "1", "-n", std::to_string(cycles)};
    }
    // The checkpoint's cycle count, 0 without one.
    int32_t cycles_done() {
        return file_exists(work / "checkpoint") ? load_checkpoint_checked(work / "checkpoint").cycles_done : 0;
    }
    // Lets the task run until its checkpoint shows `count` cycles.
    bool run_until_cycles(TaskProcess& task, int32_t count, double seconds) {
        const Clock::time_point start = Clock::now();
        int status = 0;
        while (cycles_done() < count) {
            if (task.ended(status) || seconds_since(start) > seconds) return false;
            sleep_seconds(0.02);
        }
        return true;
    }
    // Lets the task run until `count` more save failures were reported.
    // Lets the task run until the cache dated back is saved again.
    bool run_until_cache_saved(TaskProcess& task, time_t dated, double seconds) {
        const Clock::time_point start = Clock::now();
        int status = 0;
        while (modified_at(work / "cache") == dated) {
            if (task.ended(status) || seconds_since(start) > seconds) return false;
            sleep_seconds(0.02);
        }
        return true;
    }
    bool run_until_reported(TaskProcess& task, size_t count, double seconds) {
        const Clock::time_point start = Clock::now();
        const size_t before = count_of(messages(), "checkpoint failed");
        int status = 0;
        while (count_of(messages(), "checkpoint failed") < before + count) {
            if (task.ended(status) || seconds_since(start) > seconds) return false;
            sleep_seconds(0.02);
        }
        return true;
    }
    // What the task wrote to standard error: the BOINC runtime sends it to
    // stderr.txt once started.
    std::string messages() {
        return read_file(work / "task.log") + (file_exists(work / "stderr.txt") ? read_file(work / "stderr.txt") : "");
    }
    // Messages written since the previous call.
    std::string new_messages() {
        const std::string log = read_file(work / "task.log");
        const std::string err = file_exists(work / "stderr.txt") ? read_file(work / "stderr.txt") : "";
        const std::string fresh = log.substr(std::min(log_seen_, log.size())) + err.substr(std::min(err_seen_, err.size()));
        log_seen_ = log.size();
        err_seen_ = err.size();
        return fresh;
    }

    static constexpr int kResults = 6;
    size_t log_seen_ = 0, err_seen_ = 0;
    const std::string binary;
    TempDir data;
    TempDir work;
    FakeClient rpc;
    FinishingClient client;
};

TEST_F(WriteFailures, FullDiskHoldsTheRecordsBackUntilTheDiskTakesThem) {
    ASSERT_FALSE(binary.empty()) << "TASKSCOPE_BINARY is not set";
    // Ignored dispositions survive exec: the task sees EFBIG, not a signal.
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    TaskProcess task(binary, work.path(), args(14));
    ::sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_TRUE(task.started()) << task.start_error();

    // Once every result is followed, the disk fills up just past the output.
    ASSERT_TRUE(run_until_cycles(task, 2, 20.0)) << messages();
    const long long full_at = file_bytes(work / "out") + 40;
    ASSERT_TRUE(limit_file_size(task.pid(), static_cast<rlim_t>(full_at)));

    // Every result finishes while the disk is full.
    const Clock::time_point start = Clock::now();
    while (!client.all_finished()) {
        client.advance(seconds_since(start), true);
        client.advance(seconds_since(start), false);
        sleep_seconds(0.02);
    }
    const int32_t cycles_when_full = cycles_done();
    ASSERT_TRUE(run_until_cycles(task, cycles_when_full + 3, 20.0)) << messages();
    EXPECT_LE(file_bytes(work / "out"), full_at);
    const std::string while_full = read_file(work / "out");
    EXPECT_EQ(count_of(while_full, ";duree|"), 0u) << "the finish groups should be held back";

    // The disk has room again; the task runs to its end.
    ASSERT_TRUE(limit_file_size(task.pid(), RLIM_INFINITY));
    int status = -1;
    ASSERT_TRUE(task.wait_end(30.0, status)) << messages();
    EXPECT_EQ(status, 0) << messages();

    const std::string out = read_file(work / "out");
    const std::string log = messages();
    EXPECT_EQ(out.compare(0, while_full.size(), while_full), 0) << "records written before the disk filled changed";
    record_grammar::FileReport report = record_grammar::check_text(out);
    EXPECT_EQ(report.bad_lines, 0) << report.first_bad;
    const std::vector<std::string> lines = lines_of(out);
    for (int i = 0; i < kResults; ++i) {
        std::string why;
        EXPECT_TRUE(finish_group_present(lines, i, why)) << why;
        EXPECT_EQ(count_of(out, ";duree|" + FinishingClient::wu(i) + ";"), 1u) << FinishingClient::wu(i);
    }
    for (int cycle = 1; cycle <= 14; ++cycle)
        EXPECT_EQ(count_of(out, " cycle" + std::to_string(cycle) + "\n"), 1u) << "cycle line " << cycle;
    EXPECT_EQ(count_of(log, "output write failed"), 1u) << log;
    std::printf("held back at %lld bytes over %d cycles; %d lines in the end\n", full_at, 3, report.lines);
}

TEST_F(WriteFailures, CheckpointOrCacheThatCannotBeWrittenLeavesThePreviousOnes) {
    ASSERT_FALSE(binary.empty()) << "TASKSCOPE_BINARY is not set";
    {
        TaskProcess task(binary, work.path(), args(1000));
        ASSERT_TRUE(run_until_cycles(task, 2, 20.0)) << messages();
        task.kill_now();
    }
    new_messages();
    const std::string checkpoint = read_file(work / "checkpoint");
    const std::string cache = read_file(work / "cache");
    const ino_t cache_inode = inode_of(work / "cache");
    const int32_t cycles = cycles_done();

    // "temp" cannot be created (a directory holds its name): neither file moves.
    std::remove((work / "temp").c_str());  // a file the stop may have left mid-save
    make_dirs(work / "temp");
    {
        TaskProcess task(binary, work.path(), args(1000));
        EXPECT_TRUE(run_until_reported(task, 2, 20.0)) << messages();
        task.kill_now();
    }
    std::string log = new_messages();
    EXPECT_GE(count_of(log, " checkpoint failed Operation not permitted\n"), 2u) << log;
    EXPECT_EQ(read_file(work / "checkpoint"), checkpoint);
    EXPECT_EQ(read_file(work / "cache"), cache);
    EXPECT_EQ(inode_of(work / "cache"), cache_inode);
    ::rmdir((work / "temp").c_str());

    // The cache cannot be written: the checkpoint moves on, the cache stays.
    std::remove((work / "cache.new").c_str());
    make_dirs(work / "cache.new");
    {
        TaskProcess task(binary, work.path(), args(1000));
        EXPECT_TRUE(run_until_reported(task, 2, 20.0)) << messages();
        task.kill_now();
    }
    log = new_messages();
    EXPECT_GE(count_of(log, " checkpoint failed Operation not permitted\n"), 2u) << log;
    EXPECT_GT(cycles_done(), cycles);
    EXPECT_EQ(read_file(work / "cache"), cache);
    EXPECT_EQ(inode_of(work / "cache"), cache_inode);
    load_cache_checked(work / "cache");
    ::rmdir((work / "cache.new").c_str());

    // Writable again: both are written.
    ASSERT_TRUE(date_back(work / "cache"));
    const time_t dated = modified_at(work / "cache");
    const int32_t cycles_before = cycles_done();
    {
        TaskProcess task(binary, work.path(), args(1000));
        EXPECT_TRUE(run_until_cache_saved(task, dated, 20.0)) << "the cache was not saved again\n" << messages();
        task.kill_now();
    }
    EXPECT_GT(cycles_done(), cycles_before);
    load_cache_checked(work / "cache");
    EXPECT_EQ(count_of(new_messages(), "checkpoint failed"), 0u);
}

}  // namespace
