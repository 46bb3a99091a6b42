/*
 * Runs the sampling loop against phases that record their calls and a fake clock that records
 * sleeps, so pacing, order and end conditions can be checked exactly. A test first sets the
 * settings and counters and queues the replies the client should give, then calls
 * run_sampling_loop(), and afterwards reads the call log, the output file, the checkpoint and the
 * captured error stream. The loop writes some files under relative names, so each test works
 * inside its own temporary directory.
 */
#include "driver/sampling_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "driver/run_end.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

// Phases that record what the loop asked of them.
class RecordingPhases : public CyclePhases {
public:
    explicit RecordingPhases(TaskContext& ctx) : ctx_(ctx) {}

    // Replies are used up in order. An empty queue means the client is the task's own, so tests
    // that do not care about this check need not set anything.
    ClientCheck check_client() override {
        log.push_back("client");
        if (client_replies.empty()) return ClientCheck::Own;
        ClientCheck reply = client_replies.front();
        client_replies.pop_front();
        return reply;
    }
    void reset_client_state() override { log.push_back("reset"); }
    // On success the host fields in the context are filled in as well, since a true result alone
    // would not give the context a host identity. On failure they stay as they were, and the loop
    // asks again in its next cycle.
    bool write_host_description() override {
        log.push_back("host");
        if (!host_known) return false;
        ctx_.host.hostid = 1;
        ctx_.host.p_model = "cpu";
        return true;
    }
    void correction_factor() override { log.push_back("factor"); }
    int get_active_results() override {
        log.push_back("active");
        return active_status;
    }
    void walk_active_results() override { log.push_back("walk"); }
    void finish_sweep() override { log.push_back("sweep"); }
    // Counted and not logged: this runs once per second of a cycle and would swamp the log that
    // tests compare in full.
    void output_watch() override { ++watch_passes; }
    int get_cc_status(int& network_suspend_reason) override {
        log.push_back("status");
        // Cleared first so that the caller gets a defined reason even when the queue is empty.
        // Status 0 with reason 0 is the reply that lets a run end.
        network_suspend_reason = 0;
        if (status_replies.empty()) return 0;
        auto [status, reason] = status_replies.front();
        status_replies.pop_front();
        network_suspend_reason = reason;
        return status;
    }
    void close_observation() override { log.push_back("close"); }

    int count(const std::string& what) const { return static_cast<int>(std::count(log.begin(), log.end(), what)); }

    std::vector<std::string> log;
    bool host_known = true;
    int active_status = 0;
    int watch_passes = 0;
    std::deque<std::pair<int, int>> status_replies;  // (status, network suspend reason)
    std::deque<ClientCheck> client_replies;           // Own once they run out

private:
    TaskContext& ctx_;
};

// Gives each test a context wired to the fake clock, with its output and cache in a temporary
// directory.
class SamplingLoop : public ::testing::Test {
protected:
    // Member order carries this constructor: the directory must exist before the process changes
    // into it.
    SamplingLoop() : cwd_(dir_.path()), phases_(ctx_) {
        ctx_.clock = &clock_;
        ctx_.cache_path = dir_ / "cache";
        EXPECT_EQ(ctx_.output.open(dir_ / "out", "wb"), 0);
        ctx_.counters.start_time = static_cast<int32_t>(clock_.now());
    }

    // The cycle numbers of the cycle lines in the output, in order.
    std::vector<int> cycle_lines() {
        std::vector<int> cycles;
        std::string out = read_file(dir_ / "out");
        // Skips the 6 characters of " cycle" and lets atoi read the number behind them.
        for (size_t at = out.find(" cycle"); at != std::string::npos; at = out.find(" cycle", at + 1))
            cycles.push_back(std::atoi(out.c_str() + at + 6));
        return cycles;
    }

    TempDir dir_;
    ScopedChdir cwd_;
    FakeClock clock_;
    TaskContext ctx_;
    RecordingPhases phases_;
};

TEST_F(SamplingLoop, FreshRunPacesCyclesAndChecksTheClientAtTheEnd) {
    ctx_.settings.cycle_seconds = 10;
    ctx_.settings.cycle_count = 3;
    const int32_t start = ctx_.now();
    std::vector<int32_t> cycle_starts;
    // Samples the cycle start at each sleep and keeps it only when it has changed, which leaves
    // one entry per cycle although the loop sleeps many times in each.
    clock_.on_sleep = [&] {
        if (cycle_starts.empty() || cycle_starts.back() != ctx_.counters.last_cycle_start)
            cycle_starts.push_back(ctx_.counters.last_cycle_start);
    };

    run_sampling_loop(ctx_, phases_);

    EXPECT_EQ(cycle_lines(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(cycle_starts, (std::vector<int32_t>{start, start + 10, start + 20}));
    EXPECT_EQ(phases_.count("host"), 1);  // only until the host identity is known
    EXPECT_EQ(phases_.count("walk"), 3);
    EXPECT_EQ(phases_.count("sweep"), 3);
    EXPECT_EQ(phases_.count("status"), 1);
    // One pass a second; the time is read before each sleep, so passes run
    // at 0..9 s of a 10 s cycle.
    EXPECT_EQ(phases_.watch_passes, 3 * 10);
    // The checkpoint holds the cycles done, the start of the last cycle and the start of the task.
    // With 10 s cycles the third one starts 20 s after the first.
    EXPECT_EQ(read_text_file(dir_ / "checkpoint"),
              "3\n" + std::to_string(start + 20) + "\n" + std::to_string(ctx_.counters.start_time) + "\n");
    EXPECT_TRUE(file_exists(dir_ / "cache"));
    // No temporary file may be left behind once the checkpoint and the cache are in place.
    EXPECT_FALSE(file_exists(dir_ / "temp"));
}

TEST_F(SamplingLoop, RestartTwentySecondsIntoCycleSevenSleepsFortySeconds) {
    ctx_.settings.cycle_count = 8;
    ctx_.counters.cycles_done = 7;
    // The default cycle lasts 60 s, so 20 s already gone leaves 40 s, or 40000 ms, as the first
    // sleep.
    ctx_.counters.last_cycle_start = ctx_.now() - 20;
    ctx_.tables.Project["http://p/"] = "P";
    ctx_.tables.Active_project = {"P"};

    run_sampling_loop(ctx_, phases_);

    ASSERT_FALSE(clock_.sleeps.empty());
    EXPECT_EQ(clock_.sleeps.front(), 40000);
    EXPECT_EQ(cycle_lines(), (std::vector<int>{8}));
    EXPECT_EQ(ctx_.tables.Project.size(), 1u);  // a restarted task clears nothing
    EXPECT_EQ(ctx_.tables.Active_project.size(), 1u);
}

TEST_F(SamplingLoop, FreshTaskClearsThePerTaskTablesOnly) {
    // No cycle is due, so the tables can change only through what the loop does around its cycles.
    ctx_.settings.cycle_count = 0;
    ctx_.tables.Project["http://p/"] = "P";
    ctx_.tables.Dl_app["a"] = "x";
    ctx_.tables.New_wu["k"] = 2;
    ctx_.tables.New_wu_counted.insert("r");
    ctx_.tables.Result["r"] = "desc";
    ctx_.counters.last_new_wu = 5;

    run_sampling_loop(ctx_, phases_);

    EXPECT_TRUE(ctx_.tables.Project.empty());
    EXPECT_TRUE(ctx_.tables.Dl_app.empty());
    EXPECT_TRUE(ctx_.tables.New_wu.empty());
    EXPECT_TRUE(ctx_.tables.New_wu_counted.empty());
    // Results and the last_new_wu counter outlive a task, so a fresh start must leave them alone.
    EXPECT_EQ(ctx_.tables.Result.size(), 1u);
    EXPECT_EQ(ctx_.counters.last_new_wu, 5);
}

TEST_F(SamplingLoop, EndOfRunExtendsWhileTheClientIsUnreachableOrItsNetworkSuspended) {
    ctx_.settings.cycle_seconds = 5;
    ctx_.settings.cycle_count = 2;
    // One reply is used per end check. After cycle 2 the client cannot be reached and the count
    // grows to 3; after cycle 3 the network is suspended and it grows to 4; after cycle 4 the run
    // may end.
    phases_.status_replies = {{-1, 0}, {0, 4}, {0, 0}};
    testing::internal::CaptureStderr();

    run_sampling_loop(ctx_, phases_);

    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cycle_lines(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ctx_.settings.cycle_count, 4);
    EXPECT_NE(err.find(" Erreur reception cc_status\n"), std::string::npos);
    EXPECT_NE(err.find(" Activite reseau suspendue\n"), std::string::npos);
    EXPECT_EQ(ctx_.counters.last_failed_request, 0);
}

TEST_F(SamplingLoop, RestartAfterTheLastCycleChecksAtOnce) {
    ctx_.settings.cycle_count = 5;
    // All five cycles are already done, so the loop goes straight to the end check and writes no
    // cycle line.
    ctx_.counters.cycles_done = 5;

    run_sampling_loop(ctx_, phases_);
    EXPECT_TRUE(cycle_lines().empty());
    EXPECT_EQ(phases_.count("status"), 1);

    // The second run on the same context is told that the network is suspended and adds cycle 6.
    // The queue is then empty, which lets the run end.
    phases_.status_replies = {{0, 2}};
    run_sampling_loop(ctx_, phases_);
    EXPECT_EQ(cycle_lines(), (std::vector<int>{6}));
}

TEST_F(SamplingLoop, UnknownHostWritesOnlyCycleLines) {
    ctx_.settings.cycle_seconds = 3;
    ctx_.settings.cycle_count = 4;
    // Without a host identity the loop still keeps its pace and numbers its cycles, but it asks
    // for the host again in each of the four and observes nothing.
    phases_.host_known = false;

    run_sampling_loop(ctx_, phases_);

    EXPECT_EQ(cycle_lines(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(phases_.count("host"), 4);
    EXPECT_EQ(phases_.count("active"), 0);
    EXPECT_EQ(phases_.count("status"), 0);  // no end-of-run check either
    EXPECT_FALSE(file_exists(dir_ / "checkpoint"));
}

TEST_F(SamplingLoop, FailedActiveResultsSkipsTheWalkButStillCheckpoints) {
    ctx_.settings.cycle_count = 1;
    // A failed request costs only the walk and the sweep of that cycle. The output watch goes on
    // and the cycle counts as done in the checkpoint.
    phases_.active_status = -1;
    testing::internal::CaptureStderr();

    run_sampling_loop(ctx_, phases_);

    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" Erreur reception active_result\n"), std::string::npos);
    EXPECT_EQ(phases_.count("walk"), 0);
    EXPECT_EQ(phases_.count("sweep"), 0);
    EXPECT_GT(phases_.watch_passes, 0);
    EXPECT_EQ(read_text_file(dir_ / "checkpoint").substr(0, 2), "1\n");
}

TEST_F(SamplingLoop, SlowCycleSkipsTheWatchAndTheWait) {
    ctx_.settings.cycle_seconds = 10;
    ctx_.settings.cycle_count = 2;
    // The walk alone moves the clock by 15 s, past the end of a 10 s cycle, so no time is left for
    // a watch pass or a sleep.
    struct SlowWalk : RecordingPhases {
        SlowWalk(TaskContext& ctx, FakeClock& clock) : RecordingPhases(ctx), clock_(clock) {}
        void walk_active_results() override { clock_.advance(15); }
        FakeClock& clock_;
    } phases(ctx_, clock_);

    run_sampling_loop(ctx_, phases);

    EXPECT_EQ(phases.watch_passes, 0);
    EXPECT_TRUE(clock_.sleeps.empty());
}

}  // namespace

namespace {

// Names the task's result in the init data: the client answering must then
// prove to be the task's own.
void started_by_a_client(TaskContext& ctx) {
    std::snprintf(ctx.init_data.result_name, sizeof ctx.init_data.result_name, "scope_1_0");
}

}  // namespace

// The cycle line is written before the client is checked, so one line appears even though the run
// ends there. The closing record carries the start of that cycle and the port that answered.
TEST_F(SamplingLoop, AnotherClientEndsTheRunBeforeAnythingIsObserved) {
    started_by_a_client(ctx_);
    ctx_.settings.cycle_count = 5;
    phases_.client_replies = {ClientCheck::Other};
    testing::internal::CaptureStderr();

    run_sampling_loop(ctx_, phases_);

    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cycle_lines(), (std::vector<int>{1}));
    EXPECT_EQ(phases_.log, (std::vector<std::string>{"reset", "client"}));  // no host block, no results, no status
    EXPECT_TRUE(ctx_.other_client_answered);
    EXPECT_NE(read_file(dir_ / "out").find("\n" + std::to_string(ctx_.counters.last_cycle_start) +
                                           ";fin;autre_client;31416\n"),
              std::string::npos);
    EXPECT_NE(err.find("Le client du port 31416 n'a pas lance cette tache"), std::string::npos) << err;
    EXPECT_FALSE(file_exists(dir_ / "checkpoint"));  // a restarted process checks again
}

TEST_F(SamplingLoop, ClientCheckedOncePerProcessAndAgainAfterNoAnswer) {
    started_by_a_client(ctx_);
    ctx_.settings.cycle_seconds = 5;
    ctx_.settings.cycle_count = 3;
    // The first cycle gets no answer, which is reported like a failed request for results and
    // skips the walk. The second cycle asks again and gets Own, and the third does not ask any
    // more. That makes two checks and two walks.
    phases_.client_replies = {ClientCheck::NoAnswer, ClientCheck::Own};
    testing::internal::CaptureStderr();

    run_sampling_loop(ctx_, phases_);

    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cycle_lines(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(phases_.count("client"), 2);
    EXPECT_EQ(phases_.count("walk"), 2);  // not in the cycle without an answer
    EXPECT_NE(err.find(" Erreur reception active_result\n"), std::string::npos);
    EXPECT_FALSE(ctx_.other_client_answered);
}

TEST_F(SamplingLoop, ProcessThatObservedNothingChecksBeforeClosing) {
    started_by_a_client(ctx_);
    ctx_.settings.cycle_count = 5;
    // No cycle runs in this process, so the client has not been checked when the end check
    // succeeds. The check must therefore follow the status request, and a foreign client is still
    // noticed.
    ctx_.counters.cycles_done = 5;  // restarted after its last cycle
    phases_.client_replies = {ClientCheck::Other};
    testing::internal::CaptureStderr();

    run_sampling_loop(ctx_, phases_);

    testing::internal::GetCapturedStderr();
    EXPECT_EQ(phases_.log, (std::vector<std::string>{"status", "client"}));
    EXPECT_TRUE(ctx_.other_client_answered);
}

TEST_F(SamplingLoop, ExtensionStopsInTimeForTheUploadBeforeTheDeadline) {
    struct Case {
        std::pair<int, int> reply;  // status, network suspend reason
        const char* why;
    };
    // Both reasons for extending a run must give way to the deadline, each with its own word in
    // the closing record.
    for (const Case& c : {Case{{-1, 0}, "client_injoignable"}, Case{{0, 1}, "reseau_suspendu"}}) {
        SCOPED_TRACE(c.why);
        // Directory, context and phases are new for each case, so no checkpoint or counter carries
        // over. The clock is shared and keeps running, which is why the deadline is computed from
        // its current time.
        TempDir dir;
        ScopedChdir cwd(dir.path());
        TaskContext ctx;
        ctx.clock = &clock_;
        ctx.cache_path = dir / "cache";
        ASSERT_EQ(ctx.output.open(dir / "out", "wb"), 0);
        started_by_a_client(ctx);
        ctx.settings.cycle_seconds = 10;
        ctx.settings.cycle_count = 2;
        const int64_t deadline = clock_.now() + kUploadMarginSeconds + 65;
        ctx.init_data.computation_deadline = static_cast<double>(deadline);
        RecordingPhases phases(ctx);
        // An empty queue would answer that the run may end, so there must be more replies than
        // extensions.
        phases.status_replies.assign(100, c.reply);  // never allowed to end
        testing::internal::CaptureStderr();

        run_sampling_loop(ctx, phases);

        std::string err = testing::internal::GetCapturedStderr();
        std::string out = read_file(dir / "out");
        EXPECT_GT(ctx.counters.cycles_done, 2);  // extended while there was time
        // Together the two checks pin down the stopping time. With 65 s beyond the margin and 10 s
        // cycles, the run must stop more than 55 s and at most 65 s after its start: the upload
        // margin is still whole, and one more cycle would have cut into it.
        EXPECT_LE(clock_.now() + kUploadMarginSeconds, deadline);
        EXPECT_GT(clock_.now() + ctx.settings.cycle_seconds + kUploadMarginSeconds, deadline);
        EXPECT_NE(out.find(";fin;echeance;" + std::string(c.why) + "\n"), std::string::npos) << out;
        EXPECT_NE(err.find(" Fin avant l'echeance (" + std::string(c.why) + ")\n"), std::string::npos) << err;
        // The planned count ends up equal to the cycles really done, with no granted but unused
        // extension left in it.
        EXPECT_EQ(ctx.settings.cycle_count, ctx.counters.cycles_done);
    }
}
