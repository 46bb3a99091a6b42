/*
 * Runs whole walks over a client state of two projects and checks which records come out and which
 * lists and tables are left in the context. SetUp installs the projects, one() and two() build
 * executing results that refer to them, and cycle() walks a set of results and returns the records
 * written. The context lives on between cycles of one test, so a later cycle shows what is
 * announced once and what is rebuilt. A separate table test covers the number parsing.
 */
#include "observe/active_project.h"

#include "walk_fixture.h"

namespace {

using client_xml::ProjectState;

// The work unit takes its name from the app, so "a" gives "a_wu", and both it and the app version
// carry 7. The results made by one() and two() repeat that name, the URL and the 7, and must be
// changed together with this.
ProjectState project(const std::string& url, const std::string& name, int hostid, const std::string& app) {
    ProjectState s;
    s.project = {url, name, hostid, false};
    s.apps = {{app, app + " long"}};
    s.app_versions = {{app, 7, "windows_x86_64", "", {}}};
    s.workunits = {{app + "_wu", app, 7, {}}};
    return s;
}

// Empty fields are kept and the text after the last semicolon is always added: "x;;y" gives three
// fields, "x;" gives two, the second empty. Counting fields therefore also detects a trailing
// semicolon.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = line.find(';', start)) != std::string::npos; start = end + 1) {
        out.push_back(line.substr(start, end - start));
    }
    out.push_back(line.substr(start));
    return out;
}

class ActiveProjectTest : public WalkFixture {
protected:
    void SetUp() override {
        set_state({project("http://one.org/", "One", 301, "a"), project("http://two.org/", "Two", 302, "b")});
    }

    // Empty resources stand for a client that names none, which leaves the amount to the code
    // under test.
    client_xml::Result one(const std::string& name, const std::string& resources = "") {
        client_xml::Result r = executing(name, "a_wu", "http://one.org/", 7);
        r.resources = resources;
        return r;
    }
    client_xml::Result two(const std::string& name, const std::string& resources = "") {
        client_xml::Result r = executing(name, "b_wu", "http://two.org/", 7);
        r.resources = resources;
        return r;
    }
};

TEST_F(ActiveProjectTest, ThreeResultsOfOneProjectAndOneOfAnother) {
    client_xml::Result light = one("one_3");
    light.plan_class = "nci";
    CycleOutput out = cycle({one("one_1"), one("one_2", "1 CPUs"), two("two_1", "0.5 CPUs + 1 NVIDIA GPU"), light});

    // Each project's pair follows the records of its first executing result.
    std::vector<std::string> kinds;
    // Reduces each record to a label so that only the order is compared. Most records start with a
    // time and have their kind second, but "projet" records have no time and start with the kind.
    // The project's name is in the third field of both pair records.
    for (const std::string& line : out.records) {
        std::vector<std::string> f = fields(line);
        kinds.push_back(f[0] == "projet" ? "projet " + f[2] : f[1] == "active_project" ? f[1] + " " + f[2] : f[1]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{
                         "delai", "resources", "version", "limits", "active_project One", "projet One",  //
                         "delai", "resources", "version", "limits",                                     //
                         "delai", "resources", "version", "limits", "active_project Two", "projet Two",  //
                         "delai", "resources", "version", "limits"}));

    const std::vector<std::string> announced = out.of_kind("active_project");
    ASSERT_EQ(announced.size(), 2u);
    std::vector<std::string> f = fields(announced[0]);
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0], std::to_string(kStart + 60));
    EXPECT_EQ(f[3], kModel);
    EXPECT_EQ(f[4], "4");
    EXPECT_GE(std::stoi(f[5]), 0);
    EXPECT_EQ(f[6], "301");
    EXPECT_EQ(fields(announced[1])[6], "302");
    EXPECT_NE(std::find(out.records.begin(), out.records.end(), "projet;http://two.org/;Two"), out.records.end());

    // The result without resources counts as 1 CPU and the "nci" one as 0.01. For "0.5 CPUs + 1
    // NVIDIA GPU" only the leading 0.5 is added, not the GPU's 1.
    EXPECT_DOUBLE_EQ(ctx.lists.running_cpu_sum, 1 + 1 + 0.5 + 0.01);
    const std::string a = std::string(kModel) + ";One;a|a long;windows_x86_64;";
    const std::string b = std::string(kModel) + ";Two;b|b long;windows_x86_64;";
    // The plan class stands between platform and resources. It is empty for the first three, hence
    // two semicolons in a row, and "nci" for the last. Equal lines are kept, one per executing
    // result.
    EXPECT_EQ(ctx.lists.activetask, (std::vector<std::string>{a + ";1 CPUs", a + ";1 CPUs",
                                                               b + ";0.5 CPUs + 1 NVIDIA GPU", a + "nci;0.01 CPUs"}));
    EXPECT_EQ(ctx.tables.Active_project, (std::vector<std::string>{"One", "Two"}));

    // The next walk starts both lists afresh and announces nothing again.
    CycleOutput next = cycle({two("two_1", "0.5 CPUs + 1 NVIDIA GPU")});
    EXPECT_TRUE(next.records.empty());
    EXPECT_DOUBLE_EQ(ctx.lists.running_cpu_sum, 0.5);
    EXPECT_EQ(ctx.lists.activetask.size(), 1u);
}

// Seeing a result is not enough: two walks over it while inactive announce nothing. The third walk
// does, stamped with its own time, three steps of 60 seconds after the start, not with that of the
// first sighting.
TEST_F(ActiveProjectTest, ProjectIsAnnouncedWhenAResultFirstExecutes) {
    client_xml::Result r = one("one_1");
    r.active_task = false;
    EXPECT_TRUE(cycle({r}).of_kind("active_project").empty());
    EXPECT_TRUE(cycle({r}).of_kind("active_project").empty());
    r.active_task = true;
    CycleOutput out = cycle({r});
    EXPECT_EQ(out.of_kind("active_project").size(), 1u);
    EXPECT_EQ(fields(out.of_kind("active_project")[0])[0], std::to_string(kStart + 180));
}

// Covers where the number ends: a second dot stops it, so "1.5.2" gives 1.5, and a sign or letter
// in front gives 0, as does empty text.
TEST(LeadingNumberTest, TakesDigitsAndDotsFromTheStart) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1 CPUs", 1},       {"0.01 CPUs", 0.01}, {"1.5.2 CPUs", 1.5}, {"12", 12},
        {".5 CPUs", 0.5},    {"CPUs 2", 0},       {"", 0},             {"-1 CPUs", 0},
        {"0.5 CPUs + 1 NVIDIA GPU", 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leading_number(c.text), c.value) << c.text;
}

}  // namespace
