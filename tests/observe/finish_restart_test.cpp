// The real task, stopped without warning at many points of a run in which
// results finish and then upload for a while, and started again in the same
// directory each time: every finished result's group, with its final times,
// must reach the output at least once, and the cache file must load
// whenever the task is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/data_dir.h"
#include "support/fake_client.h"
#include "support/finishing_client.h"
#include "support/restart_checks.h"
#include "support/task_process.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kResults = 8;
constexpr int kMinKills = 30;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TEST(FinishRestart, NoFinishGroupIsLostAcrossKills) {
    const std::string binary = task_binary();
    ASSERT_FALSE(binary.empty()) << "TASKSCOPE_BINARY is not set";
    ASSERT_TRUE(file_exists(binary)) << binary;

    TempDir data;
    TempDir work;
    FakeClient rpc;
    FinishingClient client(data, rpc, project_dir_of(data.path(), FinishingClient::kUrl), {kResults, 0.7, 1.3, 1.0});
    const std::vector<std::string> args = {"-t", data.path(), "-p", std::to_string(rpc.port()), "-c", "2", "-n", "4"};

    std::mt19937 random(20240607);
    std::uniform_real_distribution<double> life(0.01, 2.3);
    std::uniform_int_distribution<int> pause(0, 2);

    const Clock::time_point start = Clock::now();
    Clock::time_point scenario_start{};
    bool scenario_started = false;
    std::vector<std::string> outputs;  // every task's output file, in order
    int kills = 0;
    int tasks = 0;
    bool done = false;

    auto advance = [&](bool running) {
        if (scenario_started) client.advance(seconds_since(scenario_start), running);
    };
    // The results' time starts once the task follows all of them for good.
    auto check_cache = [&] {
        if (!file_exists(work / "cache")) return;
        Tables tables = load_cache_checked(work / "cache");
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
        ++tasks;
    };

    while (!done) {
        ASSERT_LT(seconds_since(start), 150.0) << "the run did not settle; kills " << kills << ", tasks " << tasks;
        // Enough kills and every result out: let the task run to its end.
        const bool killing = kills < kMinKills || !client.all_finished();
        const double lifetime = life(random);

        TaskProcess task(binary, work.path(), args);
        ASSERT_TRUE(task.started()) << task.start_error();
        const Clock::time_point born = Clock::now();
        int status = 0;
        bool ended = false;
        while (!(ended = task.ended(status)) && (!killing || seconds_since(born) < lifetime)) {
            advance(true);
            sleep_seconds(0.01);
        }
        if (!ended) {
            task.kill_now();
            ++kills;
        } else {
            ASSERT_EQ(status, 0) << read_file(work / "task.log");
            task_ended();
        }
        check_cache();
        if (::testing::Test::HasFailure()) break;

        // Stopped for a moment now and then, so that results finish meanwhile.
        for (int step = pause(random) * 15; step > 0; --step) {
            advance(false);
            sleep_seconds(0.01);
        }
        advance(false);
    }
    if (file_exists(work / "out")) outputs.push_back(read_file(work / "out"));

    std::vector<std::string> lines;
    std::string finalised_by;  // the task whose output first holds each group
    for (int i = 0; i < kResults; ++i) {
        for (size_t t = 0; t < outputs.size(); ++t) {
            if (outputs[t].find(";duree|" + FinishingClient::wu(i) + ";") == std::string::npos) continue;
            finalised_by += " " + std::to_string(t + 1);
            break;
        }
    }
    for (const std::string& text : outputs)
        for (const std::string& line : lines_of(text)) lines.push_back(line);
    for (int i = 0; i < kResults; ++i) {
        std::string why;
        EXPECT_TRUE(finish_group_present(lines, i, why)) << why;
    }
    RecordProperty("kills", kills);
    RecordProperty("tasks", tasks);
    std::printf("kills %d, tasks ended %d, output lines %zu, groups first written by tasks%s\n", kills, tasks,
                lines.size(), finalised_by.c_str());
}

}  // namespace
