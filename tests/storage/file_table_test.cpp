/*
 * Checks how entries leave the file tables: prune_file_table asks the disk which files still
 * exist, while forget_output_files works from a result's name and its stored count alone.
 */
#include "storage/file_table.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(PruneFileTable, DropsOnlyFilesThatAreGone) {
    TempDir dir;
    write_file(dir / "kept.dat", "12345");
    TaskContext ctx;
    ctx.tables.File = {{dir / "kept.dat", 5.0}, {dir / "gone.dat", 7.0}, {dir / "also_gone", 1.0}};
    // The scratch list must be emptied before use, or this entry would turn up among the dropped
    // names below.
    ctx.lists.scratch = {"left over from a sweep"};

    prune_file_table(ctx);

    EXPECT_EQ(ctx.tables.File, (NumberTable{{dir / "kept.dat", 5.0}}));
    // The dropped names come in key order, not in the order they were inserted.
    EXPECT_EQ(ctx.lists.scratch, (std::vector<std::string>{dir / "also_gone", dir / "gone.dat"}));
}

TEST(ForgetOutputFiles, RemovesIndicesZeroToCountInclusive) {
    Tables t;
    t.Nb_file_result = {{"abc", 2}, {"abc_1", 1}};
    t.Size_file_result = {
        {"abc_0", 1}, {"abc_1", 2}, {"abc_2", 3},  // 0..n with n = 2
        {"abc_3", 4},                              // beyond n: kept
        {"abc_01", 5},                             // not an index the watch writes
        {"abc_1_0", 6},                            // output file of result abc_1
        {"abd_0", 7},
    };

    forget_output_files(t, "abc");

    EXPECT_EQ(t.Size_file_result, (NumberTable{{"abc_01", 5}, {"abc_1_0", 6}, {"abc_3", 4}, {"abd_0", 7}}));
    EXPECT_EQ(t.Nb_file_result, (CountTable{{"abc_1", 1}}));
}

TEST(ForgetOutputFiles, AbsentCountStillRemovesIndexZero) {
    Tables t;
    t.Size_file_result = {{"r_0", 1}, {"r_1", 2}};
    forget_output_files(t, "r");
    EXPECT_EQ(t.Size_file_result, (NumberTable{{"r_1", 2}}));
}

TEST(ForgetOutputFiles, HugeCountFromADamagedCacheIsCheap) {
    Tables t;
    // Counting up to this value would take two billion steps, and an int32_t index could not pass
    // it to end an inclusive loop. The entry at the count itself must still go.
    t.Nb_file_result = {{"r", 2147483647}};
    t.Size_file_result = {{"r_0", 1}, {"r_2147483647", 2}};
    forget_output_files(t, "r");
    EXPECT_TRUE(t.Size_file_result.empty());
    EXPECT_TRUE(t.Nb_file_result.empty());
}
