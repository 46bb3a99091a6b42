#include "observe/wu_terminee.h"

#include "observe/finish_fixture.h"

namespace {

class WuTerminee : public FinishFixture {
protected:
    WuTerminee() {
        follow("r_1");
        ctx.lists.pending_upload["r_1"] = "512.000000";
        ctx.tables.Download["r_1"] = "Proj;app|App;100.000000;";
    }
};

TEST_F(WuTerminee, FileRouteCopiesTheTimesAsText) {
    write_state(result_xml("other_0", "5", "1", "1") + result_xml("r_1", "5", "12.500000", "20.250000", "cuda"));

    EXPECT_EQ(terminee("r_1"), 0);

    EXPECT_EQ(session.state.source, "file");
    EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";12.500000;20.250000");
    EXPECT_EQ(ctx.tables.Upload["r_1"], std::string(kRV) + ";512.000000;12.500000");
    EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;cuda;12.500000");
    EXPECT_TRUE(ctx.lists.pending_upload.empty());
    EXPECT_EQ(client.connections(), 0);
}

// Only the exact text "5" gives figures; the exact texts of the states that
// can still lead there ask for another look later, anything else settles.
TEST_F(WuTerminee, FileRouteCountsOnlyStateTextFive) {
    struct Case {
        const char* state;
        int outcome;
    };
    for (Case c : {Case{"05", kResultSettled}, Case{"5 ", kResultSettled}, Case{" 5", kResultSettled},
                   Case{"", kResultSettled}, Case{"3", kResultSettled}, Case{"6", kResultSettled},
                   Case{"7", kResultSettled}, Case{"04", kResultSettled}, Case{"4 ", kResultSettled},
                   Case{"0", kResultNotUploaded}, Case{"1", kResultNotUploaded}, Case{"2", kResultNotUploaded},
                   Case{"4", kResultNotUploaded}}) {
        SCOPED_TRACE(std::string("state '") + c.state + "'");
        write_state(result_xml("r_1", c.state, "12.5", "20"));
        invalidate_client_state(session);

        EXPECT_EQ(terminee("r_1"), c.outcome);

        EXPECT_EQ(ctx.tables.Duree.count("r_1"), 0u);
        EXPECT_EQ(ctx.tables.Upload.count("r_1"), 0u);
        EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;");
        EXPECT_EQ(ctx.lists.pending_upload.count("r_1"), 1u);
    }
}

TEST_F(WuTerminee, FileRouteFindsANameWithAnApostrophe) {
    const std::string name = "it's_a_result'] | //result[1_0";
    follow(name);
    write_state(result_xml("r_1", "5", "1", "1") + result_xml(name, "5", "7.000000", "8.000000"));

    EXPECT_EQ(terminee(name), 0);

    EXPECT_EQ(ctx.tables.Duree[name], std::string(kRV) + ";7.000000;8.000000");
    EXPECT_EQ(ctx.tables.Duree.count("r_1"), 0u);
}

TEST_F(WuTerminee, ResultNotInTheStateGetsNothing) {
    write_state(result_xml("r_2", "5", "1", "1"));
    EXPECT_EQ(terminee("r_1"), 0);
    EXPECT_TRUE(ctx.tables.Duree.empty());
    EXPECT_TRUE(ctx.tables.Upload.empty());
}

TEST_F(WuTerminee, SecondCallKeepsWhatTheFirstMade) {
    write_state(result_xml("r_1", "5", "10.000000", "11.000000", "mt"));
    ASSERT_EQ(terminee("r_1"), 0);

    // By the sweep the client's figures read differently.
    write_state(result_xml("r_1", "5", "99.000000", "99.000000", "other"));
    invalidate_client_state(session);
    ASSERT_EQ(terminee("r_1"), 0);

    EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";10.000000;11.000000");
    EXPECT_EQ(ctx.tables.Upload["r_1"], std::string(kRV) + ";512.000000;10.000000");
    EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;mt;10.000000");
}

TEST_F(WuTerminee, UnmeasuredDownloadIsNeverCompleted) {
    ctx.tables.Download["r_1"] = "inconnu";
    write_state(result_xml("r_1", "5", "1", "1"));
    EXPECT_EQ(terminee("r_1"), 0);
    EXPECT_EQ(ctx.tables.Download["r_1"], "inconnu");
}

TEST_F(WuTerminee, RpcRouteTruncatesTheTimesAndUsesTheListOfAllResults) {
    client.set_all_results(client_xml::results({listed("a_0"), listed("r_1", 5, true, 12.9, 20.99), listed("z_0")}));
    ctx.counters.last_failed_request = 5;

    EXPECT_EQ(terminee("r_1"), 0);

    EXPECT_EQ(session.state.source, "rpc");
    EXPECT_EQ(ctx.counters.last_failed_request, 0);
    EXPECT_EQ(client.requests(), (std::vector<std::string>{"get_results"}));
    EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";12;20");
    EXPECT_EQ(ctx.tables.Upload["r_1"], std::string(kRV) + ";512.000000;12");
    EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;mt;12");
}

TEST_F(WuTerminee, RpcRouteNeedsReadyToReportAndStateFive) {
    struct Case {
        int state;
        bool ready;
        int outcome;
    };
    for (Case c : {Case{5, false, kResultSettled}, Case{3, false, kResultSettled}, Case{7, true, kResultSettled},
                   Case{4, true, kResultNotUploaded}, Case{2, false, kResultNotUploaded},
                   Case{0, false, kResultNotUploaded}}) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " ready " << c.ready);
        client.set_all_results(client_xml::results({listed("r_1", c.state, c.ready)}));
        invalidate_client_state(session);

        EXPECT_EQ(terminee("r_1"), c.outcome);

        EXPECT_TRUE(ctx.tables.Duree.empty());
        EXPECT_TRUE(ctx.tables.Upload.empty());
        EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;");
    }
}

TEST_F(WuTerminee, NoStateAtAllIsReportedAndChangesNothing) {
    client.set_mode(FakeClient::Mode::refuse);
    const Tables before = ctx.tables;

    testing::internal::CaptureStderr();
    EXPECT_EQ(terminee("r_1"), kNoClientState);
    std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_NE(messages.find(" Erreur reception state\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find(" Erreur wu_terminee (chargement state)\n"), std::string::npos) << messages;
    EXPECT_LT(messages.find("Erreur reception state"), messages.find("Erreur wu_terminee"));
    EXPECT_EQ(ctx.counters.last_failed_request, ctx.now());
    EXPECT_FALSE(session.state.loaded);
    EXPECT_EQ(ctx.tables.Duree, before.Duree);
    EXPECT_EQ(ctx.tables.Download, before.Download);
    EXPECT_EQ(ctx.lists.pending_upload.count("r_1"), 1u);
}

}  // namespace
