/*
 * Calls terminee on a finished result and checks the times it writes into Duree, Upload and
 * Download, along with its return value. The times come from the state file, from the client's
 * list of all results, or, when the client has dropped the result, from its old results or the job
 * log. The session keeps a loaded state between calls, so a test that changes the state and calls
 * again must first invalidate it. When no times are found, the tables and the pending upload have
 * to stay as they were.
 */
#include "observe/wu_terminee.h"

#include "observe/finish_fixture.h"

namespace {

// Every test starts with r_1 followed, its upload size waiting in pending_upload and its Download
// entry still open. An open entry ends with a semicolon, and completing it appends the plan class
// and the CPU time.
class WuTerminee : public FinishFixture {
protected:
    WuTerminee() {
        follow("r_1");
        ctx.lists.pending_upload["r_1"] = "512.000000";
        ctx.tables.Download["r_1"] = "Proj;app|App;100.000000;";
    }
};

TEST_F(WuTerminee, FileRouteCopiesTheTimesAsText) {
    // other_0 comes first with times of 1, so taking the first result instead of the named one
    // would show in the figures.
    write_state(result_xml("other_0", "5", "1", "1") + result_xml("r_1", "5", "12.500000", "20.250000", "cuda"));

    EXPECT_EQ(terminee("r_1"), 0);

    EXPECT_EQ(session.state.source, "file");
    EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";12.500000;20.250000");
    // The size waiting in pending_upload moves into Upload together with the CPU time, which is
    // why the pending list is empty afterwards.
    EXPECT_EQ(ctx.tables.Upload["r_1"], std::string(kRV) + ";512.000000;12.500000");
    EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;cuda;12.500000");
    EXPECT_TRUE(ctx.lists.pending_upload.empty());
    // With the state file readable, the client is not contacted at all.
    EXPECT_EQ(client.connections(), 0);
}

// Only the exact text "5" gives figures; the exact texts of the states that
// can still lead there ask for another look later, anything else settles.
TEST_F(WuTerminee, FileRouteCountsOnlyStateTextFive) {
    struct Case {
        const char* state;
        int outcome;
    };
    // The comparison is on the text, not the number: "4" asks for another look, while "04" and "4
    // " settle without figures just as "05" does.
    for (Case c : {Case{"05", kResultSettled}, Case{"5 ", kResultSettled}, Case{" 5", kResultSettled},
                   Case{"", kResultSettled}, Case{"3", kResultSettled}, Case{"6", kResultSettled},
                   Case{"7", kResultSettled}, Case{"04", kResultSettled}, Case{"4 ", kResultSettled},
                   Case{"0", kResultNotUploaded}, Case{"1", kResultNotUploaded}, Case{"2", kResultNotUploaded},
                   Case{"4", kResultNotUploaded}}) {
        SCOPED_TRACE(std::string("state '") + c.state + "'");
        write_state(result_xml("r_1", c.state, "12.5", "20"));
        // Without this the session would go on using the state loaded for the previous case and
        // not see the rewritten file.
        invalidate_client_state(session);

        EXPECT_EQ(terminee("r_1"), c.outcome);

        EXPECT_EQ(ctx.tables.Duree.count("r_1"), 0u);
        EXPECT_EQ(ctx.tables.Upload.count("r_1"), 0u);
        EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;");
        // The upload size stays pending, so it is still there if a later look finds the result
        // uploaded.
        EXPECT_EQ(ctx.lists.pending_upload.count("r_1"), 1u);
    }
}

TEST_F(WuTerminee, FileRouteFindsANameWithAnApostrophe) {
    // The apostrophe would end a quoted string in an XPath expression, and the rest would then
    // read as a path of its own. r_1 is in the state as well, so a query gone astray could pick up
    // its times.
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

// Reported and acknowledged within one cycle: the client deleted the result,
// so its times come from what the client kept, in the file route's texts,
// with the plan class the result had when first seen.
TEST_F(WuTerminee, AResultTheClientLetGoGetsTheTimesItKept) {
    // For a timed case, source is the word expected in the message that tells where the times came
    // from. An untimed case leaves the three texts empty, and they are not read.
    struct Case {
        const char* what;
        std::vector<client_xml::OldResult> recent;
        std::string job_log;
        bool timed = false;
        const char* cpu = "";
        const char* elapsed = "";
        const char* source = "";
    };
    // A job log line holds pairs of a tag and a value: nm is the result name, ct the CPU time, et
    // the elapsed time and es the exit status, where anything but 0 means an error.
    const std::string logged = "1700000100 ue 1 ct 24.031250 fe 1 nm r_1 et 26.500000 es 0\n";
    // The recent results win over the job log, so the second case gives 12.5 and not 24.031250. An
    // error there is final too: the log line with status 0 is not used in its place.
    const Case cases[] = {
        {"recent results", {{"other_0", "http://proj.org/", 0, 1, 1}, {"r_1", "http://proj.org/", 0, 12.5, 20.25}},
         "", true, "12.500000", "20.250000", "old_results"},
        {"recent results before the job log", {{"r_1", "http://proj.org/", 0, 12.5, 20.25}}, logged, true,
         "12.500000", "20.250000", "old_results"},
        {"the job log when the client restarted since", {}, logged, true, "24.031250", "26.500000", "job_log"},
        {"an error in the recent results", {{"r_1", "http://proj.org/", -186, 12.5, 20.25}}, logged, false},
        {"an error in the job log", {}, "1700000100 ue 1 ct 1 fe 1 nm r_1 et 2 es 1\n", false},
        {"nowhere", {{"r_2", "http://proj.org/", 0, 1, 1}}, "1700000100 ue 1 ct 1 fe 1 nm r_2 et 2 es 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Figures already made would be kept, so each case must start from empty tables, an open
        // Download entry and a pending upload.
        ctx.tables.Duree.clear();
        ctx.tables.Upload.clear();
        ctx.tables.Download["r_1"] = "Proj;app|App;100.000000;";
        ctx.lists.pending_upload["r_1"] = "512.000000";
        write_state(result_xml("r_2", "5", "1", "1"));
        write_file(data / "job_log_proj.txt", c.job_log);
        client.set_reply("get_old_results", client_xml::old_results(c.recent));
        invalidate_client_state(session);

        testing::internal::CaptureStderr();
        EXPECT_EQ(terminee("r_1"), kResultSettled);
        const std::string messages = testing::internal::GetCapturedStderr();

        // Finding no times is an ordinary outcome: nothing is printed and nothing is changed.
        if (!c.timed) {
            EXPECT_EQ(messages, "");
            EXPECT_TRUE(ctx.tables.Duree.empty());
            EXPECT_TRUE(ctx.tables.Upload.empty());
            EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;");
            continue;
        }
        const std::string cpu = c.cpu;
        EXPECT_NE(messages.find(std::string(" Temps finaux de r_1: ") + c.source + "\n"), std::string::npos) << messages;
        EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";" + cpu + ";" + c.elapsed);
        EXPECT_EQ(ctx.tables.Upload["r_1"], std::string(kRV) + ";512.000000;" + cpu);
        EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;mt;" + cpu);
    }
}

TEST_F(WuTerminee, WithoutTheStateFileTheListOfAllResultsRulesTheSameWay) {
    remove_state_file();
    // The list answers but lacks r_1, which is what sends the search on to the old results.
    client.set_all_results(client_xml::results({listed("a_0")}));
    client.set_reply("get_old_results", client_xml::old_results({{"r_1", "http://proj.org/", 0, 12.9, 20.99}}));

    EXPECT_EQ(terminee("r_1"), kResultSettled);

    EXPECT_EQ(client.requests(), (std::vector<std::string>{"get_results", "get_old_results"}));
    // Times from the old results keep six decimals even without the state file, unlike those from
    // the list of all results, where 12.9 becomes 12.
    EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";12.900000;20.990000");
}

// Once the output watch let the Dir entry go, the job log is found through
// the project the result's descriptor names.
TEST_F(WuTerminee, TheJobLogOfAResultWithoutDirComesFromItsProjectsUrl) {
    // Without the Dir entry, the way to the log goes from the project name "Proj" to its URL in
    // the Project table, and from there to proj.org, the name in both the directory and the log
    // file.
    ctx.tables.Dir.erase("r_1");
    ctx.tables.Project["http://proj.org/"] = "Proj";
    make_dirs(data / "projects/proj.org");
    write_state(result_xml("r_2", "5", "1", "1"));
    write_file(data / "job_log_proj.org.txt", "1700000100 ue 1 ct 3.5 fe 1 nm r_1 et 4.25 es 0\n");

    EXPECT_EQ(terminee("r_1"), kResultSettled);

    // The log's 3.5 and 4.25 are written with six decimals, the form the state file uses.
    EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";3.500000;4.250000");
}

TEST_F(WuTerminee, SecondCallKeepsWhatTheFirstMade) {
    write_state(result_xml("r_1", "5", "10.000000", "11.000000", "mt"));
    ASSERT_EQ(terminee("r_1"), 0);

    // By the sweep the client's figures read differently.
    write_state(result_xml("r_1", "5", "99.000000", "99.000000", "other"));
    // Makes the second call read the new figures, so the old ones below were kept by choice and
    // not because a stale state was used.
    invalidate_client_state(session);
    ASSERT_EQ(terminee("r_1"), 0);

    EXPECT_EQ(ctx.tables.Duree["r_1"], std::string(kRV) + ";10.000000;11.000000");
    EXPECT_EQ(ctx.tables.Upload["r_1"], std::string(kRV) + ";512.000000;10.000000");
    EXPECT_EQ(ctx.tables.Download["r_1"], "Proj;app|App;100.000000;mt;10.000000");
}

TEST_F(WuTerminee, UnmeasuredDownloadIsNeverCompleted) {
    // This text has no trailing semicolon to append to, and it must stay unchanged even though the
    // result has its times.
    ctx.tables.Download["r_1"] = "inconnu";
    write_state(result_xml("r_1", "5", "1", "1"));
    EXPECT_EQ(terminee("r_1"), 0);
    EXPECT_EQ(ctx.tables.Download["r_1"], "inconnu");
}

TEST_F(WuTerminee, RpcRouteTruncatesTheTimesAndUsesTheListOfAllResults) {
    // r_1 stands between two others, so it has to be found by name. Its times are cut and not
    // rounded: 12.9 gives 12 and 20.99 gives 20.
    client.set_all_results(client_xml::results({listed("a_0"), listed("r_1", 5, true, 12.9, 20.99), listed("z_0")}));
    // A failure time left from earlier, which a successful request must set back to 0.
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
    // The states divide as on the file route: 0, 2 and 4 ask for another look, 3 and 7 settle. The
    // ready flag does not change that for state 4, but state 5 without it settles with no figures.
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
    // A copy taken before the call, to compare the tables with afterwards.
    const Tables before = ctx.tables;

    testing::internal::CaptureStderr();
    EXPECT_EQ(terminee("r_1"), kNoClientState);
    std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_NE(messages.find(" Erreur reception state\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find(" Erreur wu_terminee (chargement state)\n"), std::string::npos) << messages;
    // The cause is printed first, then the step that failed because of it.
    EXPECT_LT(messages.find("Erreur reception state"), messages.find("Erreur wu_terminee"));
    // The time of the failure is recorded, the counterpart of the reset to 0 after a successful
    // request.
    EXPECT_EQ(ctx.counters.last_failed_request, ctx.now());
    EXPECT_FALSE(session.state.loaded);
    EXPECT_EQ(ctx.tables.Duree, before.Duree);
    EXPECT_EQ(ctx.tables.Download, before.Download);
    EXPECT_EQ(ctx.lists.pending_upload.count("r_1"), 1u);
}

}  // namespace
