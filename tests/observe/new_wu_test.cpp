/*
 * Checks how many results per application are counted as received since the last count, and how
 * the closing step turns that count into New_wu records. The walk, run through cycle(), counts a
 * result in ctx.tables.New_wu when it enters Delai. recherche_new_wu then adds results found only
 * in the client's full list, writes one record per application and moves last_new_wu to the
 * current time. Both paths feed the same table, so the cases mix them with restarts and finish
 * sweeps to show that a result met twice still counts once.
 */
#include "observe/new_wu.h"

#include "observe/finish_sweep.h"
#include "support/cache_restart.h"
#include "walk_fixture.h"

namespace {

using client_xml::ProjectState;

const char* const kUrl = "http://p1.org/";

class NewWuTest : public WalkFixture {
protected:
    // Two applications, each with its own work unit, so that a count given to the wrong
    // application shows up in the records.
    void SetUp() override {
        ProjectState s;
        s.project = {kUrl, "P1", 301, false};
        s.apps = {{"app", "App"}, {"Big", "Big App"}};
        s.app_versions = {{"app", 1, "x86_64-pc-linux-gnu", "", {}}, {"Big", 1, "x86_64-pc-linux-gnu", "", {}}};
        s.workunits = {{"wu", "app", 1, {}}, {"bigwu", "Big", 1, {}}};
        set_state({s});
        // Kept without results: finish() copies it and adds the finished result, leaving the base
        // state as it was.
        state = s;
    }

    // The client takes the result to "ready to report" and the walk no
    // longer lists it: the finish sweep settles it and drops its Delai entry.
    void finish(client_xml::Result r) {
        // r is a copy, so the caller's result keeps its original fields and can still be put in
        // the client's full list afterwards.
        r.state = 5;
        r.ready_to_report = true;
        r.final_cpu_time = 12;
        r.final_elapsed_time = 13;
        client_xml::ProjectState s = state;
        s.results = {r};
        set_state({s});
        // The empty active list comes first, because finish_sweep settles only results that are no
        // longer listed.
        cycle({});
        finish_sweep(ctx, session);
        ASSERT_EQ(ctx.tables.Delai.count(r.name), 0u);
    }

    void restart() { restart_from_cache(ctx, data / "cache"); }

    // Waits on version 1 of its work unit and differs between tests in its receipt time, the value
    // compared with last_new_wu.
    client_xml::Result received(const std::string& name, double at, const std::string& wu = "wu") {
        client_xml::Result r = waiting(name, wu, kUrl, 1);
        r.received_time = at;
        return r;
    }

    // The closing step as the closing sequence runs it, with its output.
    CycleOutput close_count() {
        ::testing::internal::CaptureStderr();
        recherche_new_wu(ctx, session);
        CycleOutput out;
        out.messages = ::testing::internal::GetCapturedStderr();
        out.records = new_records();
        return out;
    }

    // Stays at the starting value while the counter itself moves on, so receipt times are offsets
    // from the beginning of the period: last + 10 is new, last - 20 is not.
    const double last = kStart - 3600;  // ctx.counters.last_new_wu
    client_xml::ProjectState state;
};

// The limit is strict: last - 1 and last itself are left out, last + 0.5 and last + 100 count,
// giving 2. All four still get a delai record, so an old result is tracked without being counted.
TEST_F(NewWuTest, WalkCountsResultsReceivedAfterTheLastCount) {
    CycleOutput out = cycle({received("before_0", last - 1), received("at_0", last), received("after_0", last + 0.5),
                             received("later_0", last + 100)});
    EXPECT_EQ(out.of_kind("delai").size(), 4u);
    EXPECT_EQ(ctx.tables.New_wu, (CountTable{{"P1;app|App", 2}}));
    // Counted once, when the result enters Delai.
    cycle({received("after_0", last + 0.5)});
    EXPECT_EQ(ctx.tables.New_wu, (CountTable{{"P1;app|App", 2}}));
}

// The walk brings 1 for app. The search adds unseen_0 and skips seen_0 and old_0, giving 2, and
// finds 2 for Big.
TEST_F(NewWuTest, ClosingSearchCountsResultsNeverSeenActiveAndClosesThePeriod) {
    cycle({received("seen_0", last + 10)});
    client.set_all_results(client_xml::results({
        received("seen_0", last + 10),          // counted by the walk already
        received("unseen_0", last + 20),        // new, never active
        received("old_0", last - 20),           // before the period
        received("big_0", last + 30, "bigwu"),  // another application
        received("big_1", last + 40, "bigwu"),
    }));
    clock.advance(500);

    CycleOutput out = close_count();
    const std::string t = std::to_string(kStart + 60 + 500);
    // Keys come in byte order, where upper case sorts before lower case: Big precedes app.
    EXPECT_EQ(out.records, (std::vector<std::string>{t + ";New_wu;P1;Big|Big App;2", t + ";New_wu;P1;app|App;2"}));
    EXPECT_EQ(out.messages, "");
    EXPECT_EQ(ctx.counters.last_new_wu, kStart + 60 + 500);
    EXPECT_EQ(ctx.counters.last_failed_request, 0);
    EXPECT_TRUE(ctx.tables.New_wu.empty());
}

// With the full list refused, the period closes on the walk's count alone: seen_0 gives 1. The
// failure is stamped with the same time as the record, kStart + 60 from the cycle plus 5.
TEST_F(NewWuTest, UnreachableClientStillClosesThePeriodWithTheWalksCount) {
    cycle({received("seen_0", last + 10)});
    client.set_mode(FakeClient::Mode::refuse);
    clock.advance(5);

    CycleOutput out = close_count();
    EXPECT_NE(out.messages.find(" Erreur reception result (new WU)\n"), std::string::npos) << out.messages;
    EXPECT_EQ(ctx.counters.last_failed_request, kStart + 65);
    EXPECT_EQ(out.records, (std::vector<std::string>{std::to_string(kStart + 65) + ";New_wu;P1;app|App;1"}));
    EXPECT_EQ(ctx.counters.last_new_wu, kStart + 65);
}

// A result received exactly at the last count belongs to the period already closed. No cycle ran,
// so the clock still reads kStart.
TEST_F(NewWuTest, NothingNewWritesNoRecordButMovesTheCount) {
    client.set_all_results(client_xml::results({received("old_0", last)}));
    EXPECT_TRUE(close_count().records.empty());
    EXPECT_EQ(ctx.counters.last_new_wu, kStart);
}

TEST_F(NewWuTest, UnknownApplicationSkipsOnlyThatResult) {
    // The stray result comes first, so fine_0 is counted only if the search carries on after the
    // error.
    client.set_all_results(
        client_xml::results({received("stray_0", last + 1, "nowhere"), received("fine_0", last + 2)}));
    CycleOutput out = close_count();
    EXPECT_NE(out.messages.find(" Erreur assignation app_name (recherche new_wu)\n"), std::string::npos);
    EXPECT_EQ(out.records, (std::vector<std::string>{std::to_string(kStart) + ";New_wu;P1;app|App;1"}));
}

// However the run meets a result, it counts once in its period.
struct OnceCase {
    const char* what;
    double received_after_last;  // seconds after last_new_wu
    bool seen_active;            // the walk met it
    bool restarted;              // the task was killed and started again after that
    bool finished;               // it left the active list during the run
    int count;                   // New_wu count at the end; 0: no record
};

// GoogleTest calls this to show the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.what; }

class NewWuOnce : public NewWuTest, public ::testing::WithParamInterface<OnceCase> {};

// The steps follow a run's order: seen, restarted, finished, then the closing search with the
// result still in the client's list. After finish() the Delai entry is gone, so that entry alone
// cannot tell the search that the walk has counted the result.
TEST_P(NewWuOnce, CountsEachResultOnce) {
    const OnceCase& c = GetParam();
    const client_xml::Result r = received("r_0", last + c.received_after_last);
    if (c.seen_active) cycle({r});
    if (c.restarted) restart();
    if (c.finished) finish(r);
    client.set_all_results(client_xml::results({r}));

    CycleOutput out = close_count();
    std::vector<std::string> expected;
    // Cases run different numbers of cycles, so the expected time is read from the context.
    if (c.count > 0) expected.push_back(std::to_string(ctx.now()) + ";New_wu;P1;app|App;" + std::to_string(c.count));
    EXPECT_EQ(out.of_kind("New_wu"), expected);
    // The memory of counted results lasts one period and is emptied when that period closes.
    EXPECT_TRUE(ctx.tables.New_wu_counted.empty());
}

// The what texts become test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewWuOnce,
    ::testing::Values(OnceCase{"ActiveToTheEnd", 10, true, false, false, 1},
                      OnceCase{"FinishedDuringTheRunStillListed", 10, true, false, true, 1},
                      OnceCase{"NeverSeenActive", 10, false, false, false, 1},
                      OnceCase{"ReceivedAtLastNewWu", 0, true, false, true, 0},
                      OnceCase{"ActiveThenRestarted", 10, true, true, false, 1},
                      OnceCase{"ActiveThenRestartedThenFinished", 10, true, true, true, 1}),
    [](const ::testing::TestParamInfo<OnceCase>& info) { return std::string(info.param.what); });

}  // namespace
