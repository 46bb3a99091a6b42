// Where the data directory and the project directories are: the slot's
// two levels up, and project directories named the way the client names them.
#include "storage/data_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "url.h"

namespace {

TEST(DataDir, TwoLevelsAboveTheSlot) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\ProgramData\\BOINC\\slots\\3", "C:/ProgramData/BOINC"},
        {"D:\\BOINC\\slots\\12", "D:/BOINC"},
        {"C:\\", "C:"},  // the trailing separator is the first level
        {"/var/lib/boinc-client/slots/0", "/var/lib/boinc-client"},
        {"C:\\mixed/slots\\7", "C:/mixed"},
        {"one/level", "one"},
        {"noslash", "noslash"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(data_dir_from_slot(c.first), c.second) << c.first;
}

TEST(DataDir, LocatedFromTheWorkingDirectory) {
    TempDir dir;
    make_dirs(dir / "slots/4");
    ScopedChdir in_slot(dir / "slots/4");
    std::string data_dir = "unchanged?";
    locate_data_dir(data_dir);
    EXPECT_EQ(std::filesystem::path(data_dir), std::filesystem::canonical(dir.path()));  // either separator
}

// libboinc's escape_project_url is the client's own rule for ASCII URLs.
TEST(DataDir, ProjectDirectoryNamedAsTheClientNamesIt) {
    const char* urls[] = {
        "http://boinc.bakerlab.org/rosetta/",
        "https://einstein.phys.uwm.edu/",
        "https://www.worldcommunitygrid.org/",
        "http://setiathome.berkeley.edu/",
        "http://o'brien.example/",
        "https://host.example:8443/path/sub/",
        "http://h.example/a b~c/?x=1&y=2",
        "http://h.example/double__/",
        "http://no-trailing-slash.example",
        "ftp://other.scheme/x/",
        "scheme-less.example/dir/",
        "http://",
        "x",
        "_",
    };
    for (const char* url : urls) {
        char in[256];
        char out[256];
        std::snprintf(in, sizeof in, "%s", url);
        escape_project_url(in, out);
        EXPECT_EQ(project_dir_of("/data", url), std::string("/data/projects/") + out) << url;
    }
}

TEST(DataDir, ProjectDirectoryEdgeCases) {
    // Same names as the seven-characters-and-the-last rule for plain http URLs.
    EXPECT_EQ(project_dir_of("/d", "http://host.example/p/q/"), "/d/projects/host.example_p_q");
    // https URLs get the directory the client creates, not "/host..." cut wrong.
    EXPECT_EQ(project_dir_of("/d", "https://host.example/p/"), "/d/projects/host.example_p");
    // Empty or short URLs give an empty or short name, never a read out of bounds.
    EXPECT_EQ(project_dir_of("/d", ""), "/d/projects/");
    EXPECT_EQ(project_dir_of("/d", "/"), "/d/projects/");
    EXPECT_EQ(project_dir_of("/d", "a"), "/d/projects/a");
    // A URL must not name the projects directory or the data directory itself.
    EXPECT_EQ(project_dir_of("/d", "http://../"), "/d/projects/__");
    EXPECT_EQ(project_dir_of("/d", ".."), "/d/projects/__");
    EXPECT_EQ(project_dir_of("/d", "http://./"), "/d/projects/_");
    // A data directory given with "-t" is used exactly as typed.
    EXPECT_EQ(project_dir_of("C:\\data", "http://h/"), "C:\\data/projects/h");
}

TEST(DataDir, JobLogBesideTheProjectDirectory) {
    const std::pair<std::string, std::string> cases[] = {
        {project_dir_of("/var/lib/boinc", "https://boinc.server.test/crunch/"),
         "/var/lib/boinc/job_log_boinc.server.test_crunch.txt"},
        {"C:/ProgramData/BOINC/projects/einstein.phys.uwm.edu", "C:/ProgramData/BOINC/job_log_einstein.phys.uwm.edu.txt"},
        // Not a project directory as the task makes them: no job log.
        {"/d/projects/", ""},
        {"/d/projects/..", ""},
        {"/d/other/p", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(job_log_path_of(c.first), c.second) << c.first;
}

TEST(DataDir, PlainFileNames) {
    const std::pair<const char*, bool> cases[] = {
        {"input.dat", true}, {".hidden", true}, {"...", true},  {"a..b", true},   {"", false},
        {".", false},        {"..", false},     {"a/b", false}, {"a\\b", false}, {"/abs", false},
        {"../up", false},    {"dir/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.first), c.second) << c.first;
}

}  // namespace
