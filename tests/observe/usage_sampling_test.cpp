/*
 * Checks the periodic samples taken of a running result: output size in its slot, working set, and
 * CPU time with checkpoint time. The first cycle fixes an interval in Ecart_releve from the
 * estimated total run time and samples at once; Prochain_releve then holds the next due time.
 * Samples are appended to one text per result in Occupation, Conso and Check, after the result's
 * descriptor. The Run count is separate and grows at every cycle, sampled or not.
 */
#include "observe/usage_sampling.h"

#include "walk_fixture.h"

namespace {

using client_xml::ProjectState;

const char* const kUrl = "http://p1.org/";

class UsageSamplingTest : public WalkFixture {
protected:
    void SetUp() override {
        ProjectState s;
        s.project = {kUrl, "P1", 301, false};
        s.apps = {{"app", "App"}};
        s.app_versions = {{"app", 1, "x86_64-pc-linux-gnu", "", {}}};
        s.workunits = {{"wu", "app", 1, {}}};
        set_state({s});
        // 1536 bytes in the directory of slot 3 are the 1.5 in the Occupation texts, a size in
        // units of 1024 bytes.
        write_file(data / "slots/3/stderr.txt", std::string(1536, 'x'));
    }

    // Executing on slot 3 with an estimated total run time of `total` seconds.
    client_xml::Result running(double total) {
        // The total is split 0.4 elapsed and 0.6 remaining, and the interval is a thousandth of
        // their sum: 100000 s gives 100 s.
        client_xml::Result r = executing("r_0", "wu", kUrl, 1);
        r.slot = 3;
        r.elapsed_time = total * 0.4;
        r.estimated_cpu_time_remaining = total * 0.6;
        return r;
    }

    // The plan class is empty, so the text ends in a semicolon and the first sample adds another.
    std::string descriptor() const { return std::string(kModel) + ";P1;app|App;x86_64-pc-linux-gnu;"; }
    double run_count() { return ctx.tables.Run[run_key_of(ctx.tables, "r_0")]; }
};

// Cycles fall at kStart + 60, + 120 and + 180, with the second sample due at + 160: the middle one
// adds nothing, the last one does. CPU times lose their fraction, 30.9 becoming 30. The run count
// still reaches 3.
TEST_F(UsageSamplingTest, FirstSampleAtOnceThenOneIntervalApart) {
    client_xml::Result r = running(100000);  // an interval of 100 s
    r.working_set_size_smoothed = 52428800;
    r.current_cpu_time = 30.9;
    r.checkpoint_cpu_time = 20;
    cycle({r});
    EXPECT_DOUBLE_EQ(ctx.tables.Ecart_releve["r_0"], 100);
    EXPECT_DOUBLE_EQ(ctx.tables.Prochain_releve["r_0"], kStart + 60 + 100);
    EXPECT_EQ(ctx.tables.Occupation["r_0"], descriptor() + ";1.5");
    EXPECT_EQ(ctx.tables.Conso["r_0"], descriptor() + ";52428800");
    EXPECT_EQ(ctx.tables.Check["r_0"], descriptor() + ";30|20");

    r.current_cpu_time = 90;
    cycle({r});  // 60 s later: not due
    EXPECT_EQ(ctx.tables.Check["r_0"], descriptor() + ";30|20");
    r.current_cpu_time = 150;
    r.elapsed_time = 1;  // the interval is never recomputed
    cycle({r});  // 120 s after the first sample
    EXPECT_EQ(ctx.tables.Check["r_0"], descriptor() + ";30|20;150|20");
    EXPECT_DOUBLE_EQ(ctx.tables.Ecart_releve["r_0"], 100);
    EXPECT_DOUBLE_EQ(run_count(), 3);
}

// An estimated total of 0 gives an interval of 0, so the next sample is due again at each cycle.
TEST_F(UsageSamplingTest, IntervalZeroSamplesEveryCycle) {
    client_xml::Result r = running(0);
    for (int i = 0; i < 3; ++i) cycle({r});
    EXPECT_DOUBLE_EQ(ctx.tables.Ecart_releve["r_0"], 0);
    EXPECT_EQ(ctx.tables.Occupation["r_0"], descriptor() + ";1.5;1.5;1.5");
    EXPECT_EQ(ctx.tables.Check["r_0"], descriptor() + ";0|0;0|0;0|0");
}

// 3 GiB is 3221225472 and the CPU time 2147483655, both above 2147483647, the largest signed
// 32-bit value; the checkpoint time sits exactly on it.
TEST_F(UsageSamplingTest, WorkingSetsOfTwoGiBAndMoreAreWrittenWhole) {
    client_xml::Result r = running(0);
    r.working_set_size_smoothed = 1.5 * 1024 * 1024 * 1024;
    r.current_cpu_time = 2147483648.0 + 7;
    r.checkpoint_cpu_time = 2147483647.0;
    cycle({r});
    r.working_set_size_smoothed = 3.0 * 1024 * 1024 * 1024;
    // The library reads a zero elapsed time as the CPU time: a long interval.
    cycle({r}, 3000000);
    EXPECT_EQ(ctx.tables.Conso["r_0"], descriptor() + ";1610612736;3221225472");
    EXPECT_EQ(ctx.tables.Check["r_0"], descriptor() + ";2147483655|2147483647;2147483655|2147483647");
}

// Each cycle adds the factor in force at that moment: 1 + 0.5 + 0.5 is 2, then 0.75 more. Earlier
// cycles are not weighted again.
TEST_F(UsageSamplingTest, RunCountIsWeightedByTheCorrectionFactor) {
    client_xml::Result r = running(0);
    for (double factor : {1.0, 0.5, 0.5}) {
        ctx.lists.correction_factor = factor;
        cycle({r});
    }
    EXPECT_DOUBLE_EQ(run_count(), 2.0);
    ctx.lists.correction_factor = 0.75;
    cycle({r});
    EXPECT_DOUBLE_EQ(run_count(), 2.75);
}

TEST_F(UsageSamplingTest, NoSlotPathGivesNoOccupationSampleButTheOthers) {
    client_xml::Result r = running(0);
    ctx.lists.correction_factor = 1;
    cycle({r});
    // A slot text that is not a plain name is never joined to a path.
    ctx.lists.slot_text = "..";
    // The interval is 0, so one second later a sample is due. The direct call makes the sampling
    // read the slot text set by hand.
    ctx.loop_time += 1;
    usage_sampling(ctx, session, session.active_results.results.at(0));
    EXPECT_EQ(ctx.tables.Occupation["r_0"], descriptor() + ";1.5");
    EXPECT_EQ(ctx.tables.Conso["r_0"], descriptor() + ";0;0");
}

}  // namespace
