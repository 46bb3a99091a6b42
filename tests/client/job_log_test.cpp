// The client's job log read from its end: lines as BOINC 7.16 to 8.2 write
// them, lines a crash or another program left behind, and how far back the
// reading goes.
#include "client/job_log.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/data_dir.h"
#include "support/temp_dir.h"

namespace {

// A line as RESULT::append_log_record writes it.
std::string line(double at, const std::string& name, const std::string& cpu, const std::string& elapsed,
                 int status = 0) {
    return std::to_string(static_cast<long long>(at)) + " ue 3600.000000 ct " + cpu + " fe 36000000000000 nm " +
           name + " et " + elapsed + " es " + std::to_string(status) + "\n";
}

TEST(JobLog, LinesThatGiveTimes) {
    struct Case {
        const char* text;
        bool parses;
        const char* name = "";
        const char* cpu = "";
        const char* elapsed = "";
        int status = 0;
    };
    const Case cases[] = {
        {"1766012345 ue 97.5 ct 24.123456 fe 1e12 nm wu_7_0 et 26.654321 es 0", true, "wu_7_0", "24.123456",
         "26.654321", 0},
        // Any spelling of a number is given back in the client's "%f".
        {"1766012345 ue 1 ct 24.5 fe 1 nm r et 1e1 es 0\r", true, "r", "24.500000", "10.000000", 0},
        {"1766012345 ue 1 ct 1 fe 1 nm r et 2 es 194", true, "r", "1.000000", "2.000000", 194},
        // Keys in another order, or one more, as a later client might write.
        {"1766012345 nm r et 2 ct 1 es 0 xx 9", true, "r", "1.000000", "2.000000", 0},
        // Cut short by a crash, damaged, or not a job log line at all.
        {"1766012345 ue 97.5 ct 24.123456 fe 1e12 nm wu_7_0 et 26.65", false},
        {"1766012345 ue 97.5 ct 24.123456 fe 1e12 nm wu_7_0 et 26.654321 es", false},
        {"1766012345 ue 97.5 ct 24.1x fe 1e12 nm wu_7_0 et 26.654321 es 0", false},
        {"1766012345 ue 97.5 ct nan fe 1e12 nm wu_7_0 et 26.654321 es 0", false},
        {"1766012345 ue 97.5 ct 1 fe 1e12 nm wu_7_0 et 2 es 0.5", false},
        {"abc ue 97.5 ct 1 fe 1e12 nm wu_7_0 et 2 es 0", false},
        {"", false},
        {"\x01\xff garbage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name;
        JobLogTimes times;
        ASSERT_EQ(parse_job_log_line(c.text, name, times), c.parses);
        if (!c.parses) continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(times.cpu, c.cpu);
        EXPECT_EQ(times.elapsed, c.elapsed);
        EXPECT_EQ(times.exit_status, c.status);
        EXPECT_EQ(times.logged_at, 1766012345.0);
    }
}

TEST(JobLog, TheLastLineOfANameWinsAndOddLinesArePassedOver) {
    TempDir dir;
    const std::string path = dir / "job_log_p.txt";
    write_file(path, line(1000, "a_0", "1.000000", "2.000000") +           //
                         line(1001, "b_0", "3.000000", "4.000000") +       //
                         std::string(200000, 'x') + "\n" +                 // a huge line, across blocks
                         "1002 ue 1 ct 9 fe 1 nm b_0 et\n" +               // cut short
                         line(1003, "a_0", "5.000000", "6.000000") +       // sent again: the latest wins
                         "1004 ue 1 ct 7.000000 fe 1 nm c_0 et 8.0000");  // the client died writing it

    const auto latest = read_job_log(path, 0.0);
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest.at("a_0").cpu, "5.000000");
    EXPECT_EQ(latest.at("a_0").elapsed, "6.000000");
    EXPECT_EQ(latest.at("b_0").cpu, "3.000000");
    EXPECT_EQ(latest.count("c_0"), 0u);
}

TEST(JobLog, ReadingStopsAtTheFirstLineOlderThanSought) {
    TempDir dir;
    const std::string path = dir / "job_log_p.txt";
    // Years of lines, many 64 KiB blocks: only the tail is wanted.
    std::string log;
    for (int i = 0; i < 20000; ++i) log += line(1000 + i, "old_" + std::to_string(i), "1.000000", "1.000000");
    log += line(50000, "wanted_0", "11.000000", "12.000000");
    log += line(50001, "wanted_1", "13.000000", "14.000000");
    write_file(path, log);

    const auto latest = read_job_log(path, 20999.0);
    EXPECT_EQ(latest.size(), 3u);  // the two sought and old_19999, logged at 20999
    EXPECT_EQ(latest.at("wanted_0").elapsed, "12.000000");
    EXPECT_EQ(latest.count("old_19999"), 1u);
    EXPECT_EQ(latest.count("old_19998"), 0u);

    EXPECT_EQ(read_job_log(path, 0.0).size(), 20002u);
}

TEST(JobLog, NoFileOrAnEmptyOneReadsAsEmpty) {
    TempDir dir;
    EXPECT_TRUE(read_job_log(dir / "missing.txt", 0.0).empty());
    write_file(dir / "empty.txt", "");
    EXPECT_TRUE(read_job_log(dir / "empty.txt", 0.0).empty());
    EXPECT_TRUE(read_job_log(dir.path(), 0.0).empty());  // a directory
}

}  // namespace

namespace {

// A result's job log is found from its project directory while the task
// keeps that, and from the project's URL afterwards: both must name the
// same file, and neither may lead out of the data directory.
TEST(JobLog, PathFromTheUrlIsThePathBesideTheProjectDirectory) {
    const char* urls[] = {"https://boinc.server.test/crunch/", "http://einstein.phys.uwm.edu/", "http://../", "..",
                          "http://./", "", "/"};
    for (const char* url : urls) {
        EXPECT_EQ(job_log_path("/var/lib/boinc", url), job_log_path_of(project_dir_of("/var/lib/boinc", url)))
            << url;
    }
    EXPECT_EQ(job_log_path("/d", "https://boinc.server.test/crunch/"), "/d/job_log_boinc.server.test_crunch.txt");
    EXPECT_EQ(job_log_path("/d", "http://../"), "/d/job_log___.txt");
    EXPECT_EQ(job_log_path("/d", ""), "");
}

}  // namespace
