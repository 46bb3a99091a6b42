// Results that leave the client's active list before their outputs are
// uploaded: later sweeps look at them again, and each gets its finish group
// once, when the client settles it, with its final times when it gets
// there. Both routes to the client's state, and restarts in between.
#include <optional>

#include "observe/finish_fixture.h"
#include "observe/finish_sweep.h"
#include "support/cache_restart.h"

namespace {

// The client's view of the result at one sweep.
struct Step {
    std::optional<int> state;  // none: the client no longer holds it
    bool restart_before = false;
};

struct Case {
    const char* what;
    bool rpc;
    std::vector<Step> steps;
    size_t written_at;  // the sweep that writes the group
    bool with_times;
    const char* failure = nullptr;  // the failure record's fields after the name, for a result that failed
};

class FinishWaiting : public FinishFixture {
protected:
    static constexpr const char* kName = "job_7_0";

    void show(const Step& step, bool rpc) {
        if (rpc) {
            remove_state_file();
            std::vector<client_xml::Result> all = {listed("other_0")};
            if (step.state) all.push_back(listed(kName, *step.state, *step.state == 5, 12.5, 20.25));
            client.set_all_results(client_xml::results(all));
        } else {
            std::string results = result_xml("other_0", "5", "1", "1");
            if (step.state) results += result_xml(kName, std::to_string(*step.state), "12.500000", "20.250000");
            write_state(results);
        }
    }
};

TEST_F(FinishWaiting, GroupIsWrittenOnceWhenTheClientSettlesTheResult) {
    const std::vector<Case> cases = {
        {"uploaded two cycles later", false, {{4}, {4}, {5}}, 2, true},
        {"uploaded two cycles later (rpc)", true, {{4}, {4}, {5}}, 2, true},
        {"state file not yet rewritten", false, {{2}, {4}, {5}}, 2, true},
        {"upload failed", false, {{4}, {7}}, 1, false},
        {"upload failed (rpc)", true, {{4}, {7}}, 1, false},
        {"aborted while uploading", false, {{4}, {6}}, 1, false, "0;6;12.500000;20.250000"},
        {"gone from the client while uploading", false, {{4}, {std::nullopt}}, 1, false},
        {"uploaded while no task runs", false, {{4}, {5, true}}, 1, true},
        {"uploaded while no task runs (rpc)", true, {{4}, {5, true}}, 1, true},
        {"killed twice while uploading", false, {{4}, {4, true}, {4, true}, {5}}, 3, true},
        {"uploaded when it leaves the list", false, {{5}}, 0, true},
        {"compute error", false, {{3}}, 0, false, "0;3;12.500000;20.250000"},
    };
    const std::string duree = "1700000000;duree|job_7;" + std::string(kRV) + ";";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_case();
        follow(kName);
        follow("other_0");  // settled at the first sweep, whatever happens to ours
        set_active({});

        std::vector<std::string> group;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "sweep " << i);
            if (c.steps[i].restart_before) {
                restart_from_cache(ctx, data / "cache");
                ctx.counters.last_cycle_start = kCycle;
                set_active({});
            }
            show(c.steps[i], c.rpc);
            finish_sweep(ctx, session);

            std::vector<std::string> lines;
            for (const std::string& line : records())
                if (line.find("job_7") != std::string::npos) lines.push_back(line);
            if (i < c.written_at) {
                EXPECT_TRUE(lines.empty()) << lines.front();
                EXPECT_EQ(ctx.tables.Result.count(kName), 1u);
                EXPECT_EQ(ctx.tables.Delai.count(kName), 1u);
                EXPECT_EQ(ctx.tables.Dir.count(kName), 1u);
            } else {
                group = lines;
            }
        }
        EXPECT_EQ(ctx.tables.Result.count(kName), 0u);
        EXPECT_EQ(ctx.tables.Result.count("other_0"), 0u);
        ASSERT_FALSE(group.empty());
        const std::string times = c.rpc ? "12;20;" : "12.500000;20.250000;";
        const std::string run = "1700000000;run;job_7_0;" + std::string(kRV) + ";0;";
        if (c.failure) {
            EXPECT_EQ(group, (std::vector<std::string>{"1700000000;failure;job_7_0;" + std::string(c.failure), run}));
        } else {
            EXPECT_EQ(group.front(), c.with_times ? duree + times : run);
        }
    }
}

}  // namespace
