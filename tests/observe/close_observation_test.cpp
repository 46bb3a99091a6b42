/*
 * Checks the closing sequence of a task: which records it writes and in what order, which tables
 * it empties, and what the checkpoint and cache hold afterwards. The fixture fills the tables with
 * entries that should be written, dropped or kept, and expected_records() lists the resulting
 * lines. One test takes the normal path, one stalls the checkpoint to observe the order of writes,
 * and one makes both the client and the checkpoint fail.
 */
#include "observe/close_observation.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "observe/finish_fixture.h"

namespace {

class CloseObservation : public FinishFixture {
protected:
    // The base's data directory exists by now, so it can become the working directory, and the
    // relative cache path below resolves inside it.
    CloseObservation() : cwd(data.path()) {
        ctx.cache_path = "cache";
        client.set_all_results("");
        const std::string rv = kRV;
        follow("s_0");  // still followed: keeps its entries for a later task
        ctx.tables.New_wu["Proj;app|App"] = 3;
        ctx.tables.New_wu_counted = {"a_0", "b_0", "c_0"};
        ctx.tables.Dl_app = {{"app", "Proj;app|App;4096.000000"}, {"bpp", "Proj;bpp|Bpp;1.000000"}};
        // Replaces the entry that follow() made. The fraction in 2.75 shows that run records cut
        // to whole numbers, giving 2. Only r_0 has resources below, so its record gets one more
        // field than that of s_0.
        ctx.tables.Run = {{run_key("r_0"), 2.75}, {run_key("s_0"), 1.0}};
        ctx.lists.resources = {{run_key("r_0"), "1 CPUs"}};
        ctx.lists.activetask = {rv + ";1 CPUs", rv + ";0.5 CPUs + 1 NVIDIA GPU"};
        write_file(data / "in.dat", "12");
        // One path exists and one does not, to show that the closing removes the entry of a
        // missing file and keeps the other.
        ctx.tables.File = {{data / "in.dat", 2}, {data / "gone.dat", 5}};
    }

    // Call this after close_observation: the first line uses last_new_wu as it stands then,
    // whether or not the client answered. The other timed lines carry the cycle's start, 30
    // seconds before the fake clock, and the Activetask lines carry no time.
    std::vector<std::string> expected_records() const {
        const std::string rv = kRV;
        const std::string t = "1700000000;";
        return {
            std::to_string(ctx.counters.last_new_wu) + ";New_wu;Proj;app|App;3",
            t + "Dl_app;Proj;app|App;4096.000000;",
            t + "Dl_app;Proj;bpp|Bpp;1.000000;",
            t + "run;r_0;" + rv + ";2;1 CPUs",
            t + "run;s_0;" + rv + ";1",
            "Activetask\t" + rv + ";1 CPUs",
            "Activetask\t" + rv + ";0.5 CPUs + 1 NVIDIA GPU",
        };
    }

    ScopedChdir cwd;  // the checkpoint and its "temp" live in the working directory
};

TEST_F(CloseObservation, RecordsTablesAndFinalSave) {
    close_observation(ctx, session);

    EXPECT_EQ(ctx.counters.last_new_wu, ctx.now());
    EXPECT_EQ(records(), expected_records());
    EXPECT_EQ(ctx.output.pending_bytes(), 0u);
    EXPECT_TRUE(ctx.tables.Run.empty());
    EXPECT_EQ(ctx.tables.File, (NumberTable{{data / "in.dat", 2}}));
    // Unlike the run entries, these stay in the table after being recorded.
    EXPECT_EQ(ctx.tables.Dl_app.size(), 2u);

    EXPECT_EQ(read_text_file(data / "checkpoint"), "0\n1700000000\n0\n");
    // The save must come after the tables were emptied, or the cache would still hold the run and
    // new work unit entries already recorded. The followed result s_0 has to remain in it.
    const std::string cache = read_file(data / "cache");
    EXPECT_EQ(cache.find("\nRun\t"), std::string::npos) << cache;
    EXPECT_EQ(cache.find("New wu\t"), std::string::npos) << cache;
    EXPECT_EQ(cache.find("New_wu_counted\t"), std::string::npos) << cache;
    EXPECT_NE(cache.find("Last_new_wu\t" + std::to_string(ctx.now()) + "\n"), std::string::npos) << cache;
    EXPECT_NE(cache.find("Result\ts_0\t"), std::string::npos) << cache;
    EXPECT_EQ(cache.find("gone.dat"), std::string::npos) << cache;
}

#ifndef _WIN32  // a named pipe holds the checkpoint's write open
TEST_F(CloseObservation, ActivetaskRecordsReachTheFileOnlyAfterTheCheckpoint) {
    // "temp" as a pipe holds the checkpoint's write open until the reader
    // below looks at the output file.
    ASSERT_EQ(::mkfifo("temp", 0600), 0);
    // Written by the reader thread and read here only after join(), so it needs no lock.
    std::string during_checkpoint;
    std::thread reader([&] {
        // The run record of s_0 is the last one expected before the checkpoint. Once it is
        // visible, the extra 50 ms give a record written too early time to show up in the
        // snapshot.
        while (read_file(data / "out").find(";run;s_0;") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        during_checkpoint = read_file(data / "out");
        // Opening the read end releases the blocked writer. The loop then drains the pipe until
        // the writer closes it.
        int fd = ::open("temp", O_RDONLY);
        char buffer[256];
        while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (fd >= 0) ::close(fd);
    });

    close_observation(ctx, session);
    // O_NONBLOCK keeps this open from waiting itself when nobody has the pipe open for reading.
    if (file_exists(data / "temp")) ::close(::open("temp", O_WRONLY | O_NONBLOCK));  // never opened: free the reader
    reader.join();

    std::vector<std::string> before_activetask = expected_records();
    // Keeps the new work unit line, two Dl_app lines and two run lines, leaving out the two
    // Activetask lines.
    before_activetask.resize(5);
    std::string expected;
    for (const std::string& line : before_activetask) expected += line + "\n";
    EXPECT_EQ(during_checkpoint, expected);
    EXPECT_EQ(records(), expected_records());
}
#endif

// The client refuses and a directory takes the place of "temp", so both the request and the save
// fail. Only the first leaves a message. The records are still written and Run is still emptied,
// although no cache file exists.
TEST_F(CloseObservation, FailedCheckpointDoesNotStopTheSequence) {
    make_dirs(data / "temp");  // "temp" cannot be written
    client.set_mode(FakeClient::Mode::refuse);
    ctx.lists.activetask.clear();
    ctx.tables.Dl_app.clear();

    testing::internal::CaptureStderr();
    close_observation(ctx, session);
    std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_NE(messages.find("Erreur reception result (new WU)"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("checkpoint"), std::string::npos) << messages;
    EXPECT_FALSE(file_exists(data / "cache"));
    EXPECT_TRUE(ctx.tables.Run.empty());
    std::vector<std::string> expected = expected_records();
    EXPECT_EQ(records(), (std::vector<std::string>{expected[0], expected[3], expected[4]}));
}

}  // namespace
