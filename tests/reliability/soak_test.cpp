// The real task killed (SIGKILL, TerminateProcess) at hundreds of random points of runs in
// which results finish, started again in the same directory each time.
// After every stop the checkpoint and the cache file must load and the
// cycle count must not have gone back; every few restarts the task must
// start again and complete a cycle; at the end every finished result's
// group of records must be in the output at least once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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

constexpr int kResults = 24;
constexpr int kMinKills = 200;
constexpr int kResumeCheckEvery = 20;  // restarts between two "must complete a cycle" lives
constexpr int kCycleSeconds = 2;
constexpr double kTimeLimit = 240.0;  // about 80 s in a release build, 150 s under the sanitizers
// Entries that earlier tasks left in the cache and nothing settles: a cache
// of some megabytes takes long enough to save that kills land inside saves.
constexpr int kOldEntries = 15000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// When a file was last written (in the file system's ticks), or -1 when
// there is none.
long long written_at(const std::string& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    return error ? -1 : static_cast<long long>(time.time_since_epoch().count());
}

TEST(Soak, KilledAtRandomPointsTheTaskResumesAndLosesNoFinishGroup) {
    const std::string binary = task_binary();
    ASSERT_FALSE(binary.empty()) << "TASKSCOPE_BINARY is not set";
    ASSERT_TRUE(file_exists(binary)) << binary;

    TempDir data;
    TempDir work;
    FakeClient rpc;
    FinishingClient client(data, rpc, project_dir_of(data.path(), FinishingClient::kUrl), {kResults, 1.0, 0.9});
    std::string old_cache;
    for (int i = 0; i < kOldEntries; ++i) old_cache += "Delai\told_result_" + std::to_string(i) + "\t1699000000;1699900000\n";
    write_file(work / "cache", old_cache + "Last_new_wu\t1699000000\n");
    const std::vector<std::string> args = {"-t", data.path(), "-p", std::to_string(rpc.port()),
                                           "-c", std::to_string(kCycleSeconds), "-n", "5"};

    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> life(0.0, 0.35);
    std::uniform_int_distribution<int> pause(0, 2);

    const Clock::time_point start = Clock::now();
    Clock::time_point scenario_start{};
    bool scenario_started = false;
    std::vector<std::string> outputs;  // every task's output file, in order
    int restarts = 0, kills = 0, tasks = 0, resumes = 0;
    int mid_checkpoint = 0, mid_cache = 0;  // kills that left a save's temporary file behind
    int32_t cycles_seen = 0;  // the checkpoint's count in the current task
    bool done = false;

    auto advance = [&](bool running) {
        if (scenario_started) client.advance(seconds_since(scenario_start), running);
    };
    auto checkpoint_count = [&]() -> int32_t {
        return file_exists(work / "checkpoint") ? load_checkpoint_checked(work / "checkpoint").cycles_done : 0;
    };
    // The count while the task runs: a look that meets a save (Windows lets
    // no one open a file while it is renamed) shows no progress yet.
    auto running_count = [&](int32_t before) -> int32_t {
        const std::vector<std::string> lines = lines_of(read_text_file(work / "checkpoint"));
        return lines.size() == 3 ? std::atoi(lines[0].c_str()) : before;
    };
    // What a stop leaves behind must load, and the count must not go back.
    auto check_stop = [&] {
        const int32_t cycles = checkpoint_count();
        EXPECT_GE(cycles, cycles_seen) << "the cycle count went back after restart " << restarts;
        cycles_seen = cycles;
        if (!file_exists(work / "cache")) return;
        Tables tables = load_cache_checked(work / "cache");
        EXPECT_EQ(tables.Delai.size() - tables.Result.size(), static_cast<size_t>(kOldEntries)) << "old entries lost";
        // The results' time starts once the task follows all of them.
        if (!scenario_started && tables.Result.size() == static_cast<size_t>(kResults)) {
            scenario_started = true;
            scenario_start = Clock::now();
        }
        if (scenario_started && client.all_finished() && tables.Result.empty() && kills >= kMinKills) done = true;
    };
    auto task_ended = [&] {
        outputs.push_back(read_file(work / "out"));
        std::remove((work / "out").c_str());
        std::remove((work / "checkpoint").c_str());
        cycles_seen = 0;
        ++tasks;
    };

    while (!done) {
        ASSERT_LT(seconds_since(start), kTimeLimit)
            << "the soak did not settle; restarts " << restarts << ", kills " << kills << ", tasks " << tasks;
        // Enough kills and every result out: let the task run to its end.
        const bool killing = kills < kMinKills || !client.all_finished();
        // Now and then the task must show that it started again: a new cycle
        // in its checkpoint (or its end) before it is stopped.
        const bool resume_check = killing && restarts % kResumeCheckEvery == kResumeCheckEvery - 1;
        const int32_t cycles_before = cycles_seen;
        const double lifetime = resume_check ? 2.0 * kCycleSeconds + 10.0 : life(random);

        const long long temp_before = written_at(work / "temp");
        const long long cache_new_before = written_at(work / "cache.new");
        TaskProcess task(binary, work.path(), args);
        ASSERT_TRUE(task.started()) << task.start_error();
        ++restarts;
        const Clock::time_point born = Clock::now();
        int status = 0;
        bool ended = false;
        while (!(ended = task.ended(status)) && (!killing || seconds_since(born) < lifetime)) {
            advance(true);
            if (resume_check && running_count(cycles_before) > cycles_before) break;
            sleep_seconds(0.005);
        }
        if (resume_check) {
            EXPECT_TRUE(ended || running_count(cycles_before) > cycles_before)
                << "restart " << restarts << " completed no cycle in " << lifetime << " s\n"
                << read_file(work / "task.log");
            ++resumes;
        }
        if (!ended) {
            task.kill_now();
            ++kills;
            const long long temp_after = written_at(work / "temp");
            const long long cache_new_after = written_at(work / "cache.new");
            mid_checkpoint += temp_after != -1 && temp_after != temp_before;
            mid_cache += cache_new_after != -1 && cache_new_after != cache_new_before;
        } else {
            ASSERT_EQ(status, 0) << read_file(work / "task.log");
        }
        check_stop();
        if (ended) task_ended();
        if (::testing::Test::HasFailure()) break;

        // Stopped for a moment now and then, so that results finish meanwhile.
        for (int step = pause(random) * 6; step > 0; --step) {
            advance(false);
            sleep_seconds(0.01);
        }
        advance(false);
    }
    if (file_exists(work / "out")) outputs.push_back(read_file(work / "out"));

    // Every output file holds whole records only, whatever the kills cut.
    std::vector<std::string> lines;
    for (const std::string& text : outputs) {
        const record_grammar::FileReport report = record_grammar::check_text(text);
        EXPECT_EQ(report.bad_lines, 0) << report.first_bad;
        for (const std::string& line : lines_of(text)) lines.push_back(line);
    }
    int groups = 0, duree_records = 0;
    for (int i = 0; i < kResults; ++i) {
        std::string why;
        const bool present = finish_group_present(lines, i, why);
        EXPECT_TRUE(present) << why;
        groups += present;
    }
    for (const std::string& line : lines) duree_records += line.find(";duree|") != std::string::npos;
    RecordProperty("restarts", restarts);
    RecordProperty("kills", kills);
    std::printf("restarts %d, kills %d (%d inside a checkpoint save, %d inside a cache save), resume checks %d, "
                "tasks ended %d, finish groups %d of %d (%d duree records), %.0f s\n",
                restarts, kills, mid_checkpoint, mid_cache, resumes, tasks, groups, kResults, duree_records,
                seconds_since(start));
}

}  // namespace
