#include "observe/new_wu.h"

#include "walk_fixture.h"

namespace {

using client_xml::ProjectState;

const char* const kUrl = "http://p1.org/";

class NewWuTest : public WalkFixture {
protected:
    void SetUp() override {
        ProjectState s;
        s.project = {kUrl, "P1", 301, false};
        s.apps = {{"app", "App"}, {"Big", "Big App"}};
        s.app_versions = {{"app", 1, "x86_64-pc-linux-gnu", "", {}}, {"Big", 1, "x86_64-pc-linux-gnu", "", {}}};
        s.workunits = {{"wu", "app", 1, {}}, {"bigwu", "Big", 1, {}}};
        set_state({s});
    }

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

    const double last = kStart - 3600;  // ctx.counters.last_new_wu
};

TEST_F(NewWuTest, WalkCountsResultsReceivedAfterTheLastCount) {
    CycleOutput out = cycle({received("before_0", last - 1), received("at_0", last), received("after_0", last + 0.5),
                             received("later_0", last + 100)});
    EXPECT_EQ(out.of_kind("delai").size(), 4u);
    EXPECT_EQ(ctx.tables.New_wu, (CountTable{{"P1;app|App", 2}}));
    // Counted once, when the result enters Delai.
    cycle({received("after_0", last + 0.5)});
    EXPECT_EQ(ctx.tables.New_wu, (CountTable{{"P1;app|App", 2}}));
}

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
    EXPECT_EQ(out.records, (std::vector<std::string>{t + ";New_wu;P1;Big|Big App;2", t + ";New_wu;P1;app|App;2"}));
    EXPECT_EQ(out.messages, "");
    EXPECT_EQ(ctx.counters.last_new_wu, kStart + 60 + 500);
    EXPECT_EQ(ctx.counters.last_failed_request, 0);
    EXPECT_TRUE(ctx.tables.New_wu.empty());
}

TEST_F(NewWuTest, ResultThatFinishedDuringTheRunIsCountedBySearch) {
    cycle({received("done_0", last + 10)});
    ctx.tables.Delai.erase("done_0");  // the finish sweep forgets it
    client.set_all_results(client_xml::results({received("done_0", last + 10)}));
    EXPECT_EQ(close_count().of_kind("New_wu"),
              (std::vector<std::string>{std::to_string(kStart + 60) + ";New_wu;P1;app|App;2"}));
}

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

TEST_F(NewWuTest, NothingNewWritesNoRecordButMovesTheCount) {
    client.set_all_results(client_xml::results({received("old_0", last)}));
    EXPECT_TRUE(close_count().records.empty());
    EXPECT_EQ(ctx.counters.last_new_wu, kStart);
}

TEST_F(NewWuTest, UnknownApplicationSkipsOnlyThatResult) {
    client.set_all_results(
        client_xml::results({received("stray_0", last + 1, "nowhere"), received("fine_0", last + 2)}));
    CycleOutput out = close_count();
    EXPECT_NE(out.messages.find(" Erreur assignation app_name (recherche new_wu)\n"), std::string::npos);
    EXPECT_EQ(out.records, (std::vector<std::string>{std::to_string(kStart) + ";New_wu;P1;app|App;1"}));
}

}  // namespace
