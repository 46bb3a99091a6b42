/*
 * Checks the watch that follows the output files of a result in its project directory. Each
 * output_watch pass refreshes the known sizes, may discover one more index, and keeps the total in
 * pending_upload. Once outputs were seen and all have gone, the pass reads the client's state,
 * stores the Upload and Duree texts and drops its own tracking. The Result entry stays until
 * finish_sweep finds the result inactive and writes those stored texts, so the tests run several
 * passes before a sweep.
 */
#include "observe/output_watch.h"

#include "observe/finish_sweep.h"
#include "observe/finish_fixture.h"

namespace {

class OutputWatch : public FinishFixture {
protected:
    OutputWatch() { make_dirs(project_dir()); }

    void put_output(const std::string& name, size_t bytes) {
        write_file(project_dir() + "/" + name, std::string(bytes, 'x'));
    }
    void remove_output(const std::string& name) { std::remove((project_dir() + "/" + name).c_str()); }
    // Looks the name up without inserting it, so checking a total never creates the entry whose
    // absence another check relies on.
    std::string pending(const std::string& name) {
        auto found = ctx.lists.pending_upload.find(name);
        return found == ctx.lists.pending_upload.end() ? "(none)" : found->second;
    }
};

// Nb_file_result is both the number of files known and the next index to try. The totals grow 100,
// 100 + 20, 120 + 3, and the fourth pass finds no r_0_3 and changes nothing.
TEST_F(OutputWatch, DiscoversOneIndexPerPass) {
    follow("r_0");
    put_output("r_0_0", 100);
    put_output("r_0_1", 20);
    put_output("r_0_2", 3);

    const std::pair<int, const char*> after_pass[] = {{1, "100.000000"}, {2, "120.000000"}, {3, "123.000000"},
                                                       {3, "123.000000"}};
    for (const auto& [count, total] : after_pass) {
        output_watch(ctx, session);
        EXPECT_EQ(ctx.tables.Nb_file_result["r_0"], count);
        EXPECT_EQ(pending("r_0"), total);
    }
    EXPECT_EQ(session.current.result_name, "r_0");
    EXPECT_EQ(ctx.tables.Size_file_result, (NumberTable{{"r_0_0", 100}, {"r_0_1", 20}, {"r_0_2", 3}}));
}

// Index 1 is missing, so the count stays at 1 and index 2 is not reached however many passes run.
TEST_F(OutputWatch, AGapStopsTheDiscovery) {
    follow("r_0");
    put_output("r_0_0", 10);
    put_output("r_0_2", 5);
    for (int pass = 0; pass < 5; ++pass) output_watch(ctx, session);
    EXPECT_EQ(ctx.tables.Nb_file_result["r_0"], 1);
    EXPECT_EQ(pending("r_0"), "10.000000");
    EXPECT_EQ(ctx.tables.Size_file_result.count("r_0_2"), 0u);
}

// r_0_0 keeps its remembered 500 while r_0_1 is measured again at 301, giving 801. One file still
// present is enough to hold back the hand-over.
TEST_F(OutputWatch, FileThatLeftKeepsCountingWithItsLastSize) {
    follow("r_0");
    put_output("r_0_0", 500);
    put_output("r_0_1", 300);
    output_watch(ctx, session);
    output_watch(ctx, session);
    ASSERT_EQ(pending("r_0"), "800.000000");

    remove_output("r_0_0");
    put_output("r_0_1", 301);
    output_watch(ctx, session);

    EXPECT_EQ(pending("r_0"), "801.000000");
    EXPECT_EQ(ctx.tables.Nb_file_result["r_0"], 2);
}

TEST_F(OutputWatch, ResultWithoutOutputsOrWithOddNamesIsNotHandedOver) {
    follow("never_0");                // no output file ever seen
    follow("a/b_0");                  // would reach outside the directory
    // With a count and an existing file, only the slash in its name keeps this result from being
    // measured.
    ctx.tables.Nb_file_result["a/b_0"] = 1;
    follow("nodir_0");
    ctx.tables.Dir.erase("nodir_0");  // tracking already stopped
    put_output("nodir_0_0", 1);
    make_dirs(project_dir() + "/a");
    put_output("a/b_0_0", 1);
    // A hand-over would try to load the client's state and report an error here, so the empty
    // stderr below shows that none was attempted.
    client.set_mode(FakeClient::Mode::refuse);

    testing::internal::CaptureStderr();
    output_watch(ctx, session);
    output_watch(ctx, session);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(ctx.lists.pending_upload.empty());
    EXPECT_EQ(ctx.tables.Dir.count("never_0"), 1u);
    EXPECT_EQ(ctx.tables.Nb_file_result["a/b_0"], 1);
    EXPECT_EQ(ctx.tables.Nb_file_result["nodir_0"], 0);
    EXPECT_TRUE(ctx.tables.Size_file_result.empty());
}

TEST_F(OutputWatch, OutputsAllGoneHandsTheResultOverAndTheSweepKeepsItsFigures) {
    follow("r_0");
    put_output("r_0_0", 500);
    put_output("r_0_1", 12);
    output_watch(ctx, session);
    output_watch(ctx, session);
    // Two passes discover the two files; the third finds no further index and leaves the figures
    // alone.
    output_watch(ctx, session);
    remove_output("r_0_0");
    remove_output("r_0_1");
    write_state(result_xml("r_0", "5", "10.000000", "11.000000"));

    output_watch(ctx, session);

    const std::string rv = kRV;
    // The size is the sum of the last known sizes, 500 + 12, although neither file exists any
    // more; the time is the first of the two in the state.
    EXPECT_EQ(ctx.tables.Upload["r_0"], rv + ";512.000000;10.000000");
    EXPECT_EQ(ctx.tables.Duree["r_0"], rv + ";10.000000;11.000000");
    EXPECT_TRUE(ctx.lists.pending_upload.empty());
    // Without its Dir entry the result is no longer watched, which is why later passes cannot
    // overwrite Upload and Duree.
    EXPECT_EQ(ctx.tables.Dir.count("r_0"), 0u);
    EXPECT_EQ(ctx.tables.Nb_file_result.count("r_0"), 0u);
    EXPECT_TRUE(ctx.tables.Size_file_result.empty());
    EXPECT_EQ(ctx.tables.Result.count("r_0"), 1u);

    // Later passes leave it alone; the sweep that finds it gone writes what
    // the watch collected, although the client now reads differently.
    output_watch(ctx, session);
    // Different times in the state show which source the sweep uses: the records must keep 10 and
    // 11, not 99.
    write_state(result_xml("r_0", "5", "99.000000", "99.000000"));
    set_active({});
    finish_sweep(ctx, session);

    const std::vector<std::string> lines = records();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1700000000;upload;" + rv + ";512.000000;10.000000");
    EXPECT_EQ(lines[1], "1700000000;duree|r;" + rv + ";10.000000;11.000000;");
    EXPECT_EQ(lines[2], "1700000000;run;r_0;" + rv + ";0;");
}

// The state is loaded before anything is erased. When that fails, directory, count, size and
// pending total all remain, so a later pass has what it needs to try again.
TEST_F(OutputWatch, HandOverWithoutClientStateKeepsTheTracking) {
    follow("r_0");
    put_output("r_0_0", 7);
    output_watch(ctx, session);
    remove_output("r_0_0");
    client.set_mode(FakeClient::Mode::refuse);

    testing::internal::CaptureStderr();
    output_watch(ctx, session);
    std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_NE(messages.find("Erreur wu_terminee (chargement state)"), std::string::npos);
    EXPECT_EQ(ctx.tables.Dir.count("r_0"), 1u);
    EXPECT_EQ(ctx.tables.Nb_file_result["r_0"], 1);
    EXPECT_EQ(ctx.tables.Size_file_result["r_0_0"], 7);
    EXPECT_EQ(pending("r_0"), "7.000000");
}

}  // namespace
