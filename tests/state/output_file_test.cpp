#include "state/output_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/temp_dir.h"

namespace {

TEST(OutputFile, RecordsReachTheFileAtFlushPointsOnly) {
    TempDir dir;
    OutputFile out;
    ASSERT_EQ(out.open(dir / "out", "wb"), 0);
    out.printf("%d;delai;%s\n", 5, "P;x");
    EXPECT_EQ(read_file(dir / "out"), "");
    out.flush();
    EXPECT_EQ(read_file(dir / "out"), "5;delai;P;x\n");

    std::string long_record(300000, 's');  // longer than MFILE's own printf takes
    out.printf("%s\n", long_record.c_str());
    out.flush();
    EXPECT_EQ(read_file(dir / "out").size(), 12u + 300001u);

    OutputFile again;
    ASSERT_EQ(again.open(dir / "out", "ab"), 0);
    again.printf("more\n");
    again.flush();
    EXPECT_EQ(read_file(dir / "out").substr(12 + 300001), "more\n");
}

TEST(OutputFile, OpenFailsWithErrFopen) {
    OutputFile out;
    EXPECT_EQ(out.open("/nonexistent/dir/out", "wb"), -108);
}

#ifndef _WIN32  // a file size limit in a child process: POSIX only
// A write the disk does not take whole keeps the rest for the next flush.
TEST(OutputFile, ShortWriteKeepsTheRecordsForTheNextFlush) {
    TempDir dir;
    const std::string path = dir / "out";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        OutputFile out;
        if (out.open(path, "wb") != 0) _exit(2);
        for (int i = 0; i < 10; ++i) out.printf("record %02d %s\n", i, std::string(20, 'x').c_str());
        out.flush();                                 // the file limit stops it at 100 bytes
        if (out.pending_bytes() == 0) _exit(3);
        limit.rlim_cur = RLIM_INFINITY;              // the disk has room again
        setrlimit(RLIMIT_FSIZE, &limit);
        out.printf("record 10\n");
        out.flush();
        _exit(out.pending_bytes() == 0 ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "record 0" + std::to_string(i) + " " + std::string(20, 'x') + "\n";
    expected += "record 10\n";
    EXPECT_EQ(read_file(path), expected);
}
#endif

}  // namespace
