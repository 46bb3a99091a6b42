#include "observe/finish_sweep.h"

#include "observe/finish_fixture.h"

namespace {

class FinishSweep : public FinishFixture {
protected:
    // A result with every kind of entry a finished one can leave behind.
    void follow_fully(const std::string& name) {
        follow(name);
        Tables& t = ctx.tables;
        t.Nb_file_result[name] = 2;
        for (const char* index : {"0", "1", "2", "3"}) t.Size_file_result[name + "_" + index] = 100;
        t.Ecart_releve[name] = 36;
        t.Prochain_releve[name] = kCycle + 36;
        t.Conso[name] = std::string(kRV) + ";1000";
        t.Check[name] = std::string(kRV) + ";5|0";
        t.Occupation[name] = std::string(kRV) + ";4";
        t.Download[name] = "Proj;app|App;100.000000;";
        t.Run[run_key(name)] = 1.0;
        ctx.lists.resources[run_key(name)] = "1 CPUs";
        ctx.lists.pending_upload[name] = "300.000000";
    }
};

TEST_F(FinishSweep, ResultListedAgainIsNotFinished) {
    follow_fully("a_0");
    follow_fully("b_0");
    write_state(result_xml("a_0", "5", "1", "1") + result_xml("b_0", "5", "3.000000", "4.000000"));
    set_active({"a_0", "zz_0"});

    finish_sweep(ctx, session);

    EXPECT_EQ(ctx.lists.scratch, (std::vector<std::string>{"b_0"}));
    EXPECT_EQ(ctx.tables.Result, (TextTable{{"a_0", kRV}}));
    for (const std::string& line : records()) EXPECT_EQ(line.find("a_0"), std::string::npos) << line;
    EXPECT_EQ(ctx.tables.Conso.count("a_0"), 1u);
    EXPECT_EQ(ctx.tables.Size_file_result.count("a_0_0"), 1u);
    EXPECT_EQ(ctx.tables.Delai.count("a_0"), 1u);
    EXPECT_FALSE(ctx.tables.Duree.count("a_0"));  // a listed result is not even asked about
}

TEST_F(FinishSweep, FinishedResultIsWrittenAndForgotten) {
    follow_fully("b_0");
    follow_fully("b_00");  // shares the prefix, stays active
    write_state(result_xml("b_0", "5", "3.000000", "4.000000"));
    set_active({"b_00"});

    finish_sweep(ctx, session);

    const std::vector<std::string> lines = records();
    ASSERT_EQ(lines.size(), 7u);
    const char* kinds[] = {";upload;", ";download;", ";conso|b;", ";check|b;", ";occupation;", ";duree|b;", ";run;b_0;"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("1700000000;", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(kinds[i]), std::string::npos) << lines[i];
    }
    EXPECT_EQ(lines[5], "1700000000;duree|b;" + std::string(kRV) + ";3.000000;4.000000;");

    const Tables& t = ctx.tables;
    EXPECT_EQ(t.Result.count("b_0"), 0u);
    for (const TextTable* table : {&t.Delai, &t.Dir, &t.Conso, &t.Check, &t.Occupation, &t.Download, &t.Duree, &t.Upload})
        EXPECT_EQ(table->count("b_0"), 0u);
    EXPECT_EQ(t.Ecart_releve.count("b_0"), 0u);
    EXPECT_EQ(t.Prochain_releve.count("b_0"), 0u);
    EXPECT_EQ(t.Nb_file_result.count("b_0"), 0u);
    // Indices 0 to 2 inclusive go; 3 was never the watch's to remember.
    EXPECT_EQ(t.Size_file_result, (NumberTable{{"b_00_0", 100}, {"b_00_1", 100}, {"b_00_2", 100}, {"b_00_3", 100},
                                               {"b_0_3", 100}}));
    EXPECT_EQ(t.Run.count(run_key("b_0")), 0u);
    EXPECT_EQ(ctx.lists.resources.count(run_key("b_0")), 0u);
    EXPECT_EQ(t.Result.count("b_00"), 1u);
}

TEST_F(FinishSweep, EmptyActiveListFinishesEverything) {
    follow("a_0");
    follow("b_0");
    write_state("");  // neither is in the state any more: records from the tables only
    set_active({});

    finish_sweep(ctx, session);

    EXPECT_TRUE(ctx.tables.Result.empty());
    EXPECT_EQ(ctx.lists.scratch, (std::vector<std::string>{"a_0", "b_0"}));
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "1700000000;run;a_0;" + std::string(kRV) + ";0;",
                             "1700000000;run;b_0;" + std::string(kRV) + ";0;",
                         }));
}

// Two results reported and forgotten by the client between two cycles, one
// still in its recent results, one only in the job log, and a third gone
// without trace: one request for the recent results, and the first two
// written with their times.
TEST_F(FinishSweep, ResultsTheClientAlreadyForgotKeepTheirTimes) {
    follow_fully("a_0");
    follow_fully("b_0");
    follow_fully("c_0");
    write_state(result_xml("other_0", "2", "0", "0"));
    client.set_reply("get_old_results", client_xml::old_results({{"a_0", "http://proj.org/", 0, 3.25, 4.5}}));
    write_file(data / "job_log_proj.txt", "1699999500 ue 1 ct 5.5 fe 1 nm b_0 et 6.75 es 0\n");
    set_active({});

    finish_sweep(ctx, session);

    std::vector<std::string> durations;
    for (const std::string& line : records())
        if (line.find(";duree|") != std::string::npos) durations.push_back(line);
    EXPECT_EQ(durations, (std::vector<std::string>{
                             "1700000000;duree|a;" + std::string(kRV) + ";3.250000;4.500000;",
                             "1700000000;duree|b;" + std::string(kRV) + ";5.500000;6.750000;",
                         }));
    EXPECT_EQ(client.requests(), std::vector<std::string>{"get_old_results"});
    EXPECT_TRUE(ctx.tables.Result.empty());
}

TEST_F(FinishSweep, WithoutClientStateEverythingStaysForTheNextSweep) {
    follow_fully("a_0");
    follow_fully("b_0");
    client.set_mode(FakeClient::Mode::refuse);
    set_active({});
    ctx.lists.scratch = {"stale"};
    const Tables before = ctx.tables;

    testing::internal::CaptureStderr();
    finish_sweep(ctx, session);
    std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(ctx.lists.scratch.empty());
    EXPECT_EQ(ctx.tables.Result, before.Result);
    EXPECT_EQ(ctx.tables.Conso, before.Conso);
    EXPECT_EQ(ctx.tables.Size_file_result, before.Size_file_result);
    EXPECT_EQ(ctx.tables.Run, before.Run);
    // Each finished result tries the load again.
    size_t count = 0;
    for (size_t at = messages.find("Erreur wu_terminee (chargement state)"); at != std::string::npos;
         at = messages.find("Erreur wu_terminee (chargement state)", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << messages;

    // The client comes back: the next sweep finishes both.
    client.set_mode(FakeClient::Mode::answer);
    client.set_all_results(client_xml::results({listed("a_0", 5, true, 12.5, 30.0)}));
    finish_sweep(ctx, session);
    EXPECT_TRUE(ctx.tables.Result.empty());
    EXPECT_EQ(records().size(), 12u);  // a_0 with upload and duree, b_0 (unknown to the client) without
}

}  // namespace
