/*
 * Exercises save_checkpoint and load_checkpoint on real files in a temporary directory. Each
 * saving test first enters that directory, because the checkpoint goes to the working directory
 * while the cache goes to ctx.cache_path. load_text feeds the reader with text, either literal or
 * just read back from a saved checkpoint. The failure tests pin what is on disk after a save is
 * refused, fails at the cache or is killed.
 */
#include "state/checkpoint.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "state/cache_file.h"
#include "support/temp_dir.h"

namespace {

RunCounters load_text(const std::string& text) {
    TempDir dir;
    write_file(dir / "checkpoint", text);
    std::FILE* file = std::fopen((dir / "checkpoint").c_str(), "r");
    RunCounters counters;
    // Starts from -1, so a field the loader leaves untouched shows up as -1 and cannot pass for
    // the 0 that a missing line must give.
    counters.cycles_done = counters.last_cycle_start = counters.start_time = -1;
    load_checkpoint(file, counters);
    std::fclose(file);
    return counters;
}

TEST(Checkpoint, SavesThreeLinesThenTheCache) {
    TempDir dir;
    ScopedChdir cwd(dir.path());
    TaskContext ctx;
    ctx.cache_path = dir / "cache";
    ctx.counters.cycles_done = 12;
    ctx.counters.last_cycle_start = 1700000120;
    ctx.counters.start_time = 1700000000;
    ctx.tables.Result["r"] = "desc";

    ASSERT_EQ(save_checkpoint(ctx), 0);
    EXPECT_EQ(read_text_file(dir / "checkpoint"), "12\n1700000120\n1700000000\n");
    EXPECT_FALSE(file_exists(dir / "temp"));
    EXPECT_NE(read_file(dir / "cache").find("Result\tr\tdesc\n"), std::string::npos);

    RunCounters restored = load_text(read_text_file(dir / "checkpoint"));
    EXPECT_EQ(restored.cycles_done, 12);
    EXPECT_EQ(restored.last_cycle_start, 1700000120);
}

// The checkpoint is a text file with the platform's line ends (its reader
// takes either); the cache file is binary everywhere: no CR on Windows.
TEST(Checkpoint, CheckpointIsTextTheCacheBinary) {
#ifdef _WIN32
    const std::string end = "\r\n";
#else
    const std::string end = "\n";
#endif
    TempDir dir;
    ScopedChdir cwd(dir.path());
    TaskContext ctx;
    ctx.cache_path = dir / "cache";
    ctx.counters.cycles_done = 2;
    ctx.counters.last_cycle_start = 5;
    ctx.counters.start_time = 1;
    ctx.tables.Result["r"] = "desc";
    ASSERT_EQ(save_checkpoint(ctx), 0);
    // The three values differ, so two lines written in the wrong order would fail here.
    EXPECT_EQ(read_file(dir / "checkpoint"), "2" + end + "5" + end + "1" + end);
    const std::string cache = read_file(dir / "cache");
    EXPECT_NE(cache.find("Result\tr\tdesc\n"), std::string::npos);
    EXPECT_EQ(cache.find('\r'), std::string::npos);
}

TEST(Checkpoint, ReadsTheLeadingNumberOfEachLine) {
    struct Case {
        const char* text;
        int32_t cycles, last, start;
    };
    // Lines are matched by position: blanks before a number and text after it are ignored, and a
    // line without a number gives 0 but still counts. In the last row two blank lines use up the
    // first two fields, so 7 lands in start_time; a reader that skipped white space across lines
    // would put it in cycles_done.
    const Case cases[] = {
        {"12\n100\n50\n", 12, 100, 50},
        {"12 cycles\n100\tmore\tfields\n\t\t50\n", 12, 100, 50},
        {"12\r\n100\r\n50\r\n", 12, 100, 50},
        {"abc\n100\nxyz\n", 0, 100, 0},
        {"", 0, 0, 0},          // empty: every field reads as 0
        {"12\n", 12, 0, 0},     // missing lines read as 0 too
        {"\t\t\n\t\n7\n", 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RunCounters r = load_text(c.text);
        EXPECT_EQ(r.cycles_done, c.cycles);
        EXPECT_EQ(r.last_cycle_start, c.last);
        EXPECT_EQ(r.start_time, c.start);
    }
}

#ifndef _WIN32  // POSIX permissions
TEST(Checkpoint, UnwritableDirectoryKeepsTheOldFiles) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    TempDir dir;
    ScopedChdir cwd(dir.path());
    TaskContext ctx;
    ctx.cache_path = dir / "cache";
    ctx.counters.cycles_done = 1;
    ASSERT_EQ(save_checkpoint(ctx), 0);
    // Without write permission no file can be created, renamed or removed in the directory, though
    // existing ones stay readable.
    chmod(dir.path().c_str(), 0500);
    ctx.counters.cycles_done = 2;
    EXPECT_EQ(save_checkpoint(ctx), 1);
    // Write permission has to come back before the directory's entries can be removed again.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(read_text_file(dir / "checkpoint").substr(0, 2), "1\n");
}
#endif

TEST(Checkpoint, CacheThatCannotBeWrittenIsReported) {
    TempDir dir;
    ScopedChdir cwd(dir.path());
    TaskContext ctx;
    ctx.cache_path = dir / "no/such/dir/cache";
    ctx.counters.cycles_done = 3;
    // A result of 1 does not mean that nothing changed: the new checkpoint stays although the
    // cache failed.
    EXPECT_EQ(save_checkpoint(ctx), 1);
    EXPECT_EQ(read_text_file(dir / "checkpoint").substr(0, 2), "3\n");  // the checkpoint is already in place
}

#ifndef _WIN32  // fork; on Windows the soak test stops the whole task in its saves
// Killed at any point of a save, the task finds a checkpoint and a cache file
// that load.
TEST(Checkpoint, KilledDuringSavesLeavesLoadableFiles) {
    TempDir dir;
    ScopedChdir cwd(dir.path());
    TaskContext ctx;
    ctx.cache_path = dir / "cache";
    // 3000 values of 100 characters make the cache larger than 300,000 bytes, which gives the kill
    // a wide window inside a save.
    for (int i = 0; i < 3000; ++i) ctx.tables.Check["result_" + std::to_string(i)] = std::string(100, '1');
    // Both files exist before the first fork, so a child killed before finishing any save still
    // leaves something to load.
    ASSERT_EQ(save_checkpoint(ctx), 0);

    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the parent's checks or
            // destroy the shared TempDir.
            for (int32_t cycle = 1;; ++cycle) {
                ctx.counters.cycles_done = cycle;
                ctx.counters.last_cycle_start = cycle;
                save_checkpoint(ctx);
            }
        }
        // The delay grows from 500 to 17,600 microseconds over the 20 rounds, so the kills fall at
        // different points of the saves.
        usleep(500 + round * 900);
        kill(child, SIGKILL);
        // Once the child is reaped, nothing writes to the files while they are checked.
        waitpid(child, nullptr, 0);
        RunCounters restored = load_text(read_text_file(dir / "checkpoint"));
        // The child saves equal numbers in both fields, so a cut or mixed file shows as a
        // difference: "7\n" alone would load as 7 and 0.
        EXPECT_EQ(restored.cycles_done, restored.last_cycle_start) << "round " << round;
        std::FILE* cache = std::fopen((dir / "cache").c_str(), "r");
        ASSERT_NE(cache, nullptr);
        Tables tables;
        load_cache(cache, tables, restored);
        std::fclose(cache);
        ASSERT_EQ(tables.Check.size(), 3000u) << "round " << round;
    }
}
#endif

}  // namespace
