/*
 * Runs walk_active_results over made-up client states and checks what it leaves in ctx.tables and
 * ctx.lists, and which records and messages it writes. A test usually sets the state, puts files
 * of known sizes in the project directory, then runs cycles and compares the tables with exact
 * texts. The context and session live through the whole test, so a second cycle meets the results
 * of the first as already known. Removing the state file after set_state moves the walk from the
 * file route to the rpc route with the same projects.
 */
#include "observe/walk.h"

#include <algorithm>
#include <cstdio>

#include "state/table_keys.h"
#include "support/cache_restart.h"
#include "walk_fixture.h"

namespace {

using client_xml::ProjectState;

const char* const kUrl = "http://p1.org/";
const char* const kDir = "p1.org";  // the client's directory name for kUrl

// Work units given here must name app1 and version 100 to match the one application version. The
// false flag separates this project from the light one in ResourcesStandInWhenTheClientGivesNone,
// which sets it to true and gets 0.01 CPUs without any plan class.
ProjectState project1(const std::vector<client_xml::Workunit>& workunits) {
    ProjectState s;
    s.project = {kUrl, "P1", 301, false};
    s.apps = {{"app1", "App One"}};
    s.app_versions = {{"app1", 100, "x86_64-pc-linux-gnu", "", {"app1_exe"}}};
    s.workunits = workunits;
    return s;
}

// Three projects whose applications share a name and a version number (a
// project and its beta project, say), each with a work unit and an
// application file of its own (10, 20, 30 bytes).
const char* const kSharing[] = {"alpha", "beta", "gamma"};

// The host part must stay n + ".org", because the tests put the application files in a project
// directory of that name.
std::string sharing_url(const std::string& n) { return "http://" + n + ".org/"; }
// The application as records and tables write it: the short name, a bar, then the display name.
// Only the display name tells the three projects apart.
std::string sharing_app(const std::string& n) { return "observed_app|Observed app (" + n + ")"; }

std::vector<ProjectState> sharing_projects() {
    std::vector<ProjectState> state;
    // The element is copied into a std::string so that the literals below can be joined to it with
    // +, which two char pointers would not allow.
    for (const std::string n : kSharing) {
        ProjectState s;
        s.project = {sharing_url(n), "Project " + n, 0, false};
        s.apps = {{"observed_app", "Observed app (" + n + ")"}};
        s.app_versions = {{"observed_app", 100, "platform_" + n, "", {"observed_" + n + ".exe"}}};
        s.workunits = {{"wu_" + n, "observed_app", 100, {}}, {"wu2_" + n, "observed_app", 100, {}}};
        state.push_back(s);
    }
    return state;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class WalkTest : public WalkFixture {
protected:
    // The same text the walk stores in Dir and uses as the prefix of the File keys. It depends on
    // the temporary directory, so it is built for each test.
    std::string project_dir() const { return data / (std::string("projects/") + kDir); }
};

// The File table, keyed by full path, remembers which input files have been counted. A file
// already in it adds nothing to a later result's Download size, wherever it stands in the work
// unit's list: wu3 names the shared file last, the others first.
TEST_F(WalkTest, InputFileSharedByTwoWorkUnitsCountsForTheFirstOnly) {
    set_state({project1({{"wu1", "app1", 100, {"shared", "in1"}},
                         {"wu2", "app1", 100, {"shared", "in2"}},
                         {"wu3", "app1", 100, {"in3", "shared"}}})});
    put_file(kDir, "app1_exe", 50);
    put_file(kDir, "shared", 1000);
    put_file(kDir, "in1", 100);
    put_file(kDir, "in2", 200);
    put_file(kDir, "in3", 300);

    // The order matters: r1_0 is walked first and takes the shared file, 1000 + 100 = 1100, which
    // leaves r2_0 with its own 200.
    cycle({executing("r1_0", "wu1", kUrl), executing("r2_0", "wu2", kUrl)});
    EXPECT_EQ(ctx.tables.Download["r1_0"], "P1;app1|App One;1100.000000;");
    EXPECT_EQ(ctx.tables.Download["r2_0"], "P1;app1|App One;200.000000;");

    // Met in a later cycle, the shared file is still counted already.
    cycle({executing("r1_0", "wu1", kUrl), executing("r2_0", "wu2", kUrl), executing("r3_0", "wu3", kUrl)});
    EXPECT_EQ(ctx.tables.Download["r3_0"], "P1;app1|App One;300.000000;");
    // The whole table is compared, which also shows that app1_exe does not count as an input file.
    EXPECT_EQ(ctx.tables.File, (NumberTable{{project_dir() + "/in1", 100},
                                            {project_dir() + "/in2", 200},
                                            {project_dir() + "/in3", 300},
                                            {project_dir() + "/shared", 1000}}));
}

TEST_F(WalkTest, FirstSightEntersTheResultAndAnnouncesIt) {
    set_state({project1({{"wu1", "app1", 100, {"in1"}}})});
    put_file(kDir, "app1_exe", 50);
    put_file(kDir, "in1", 100);

    CycleOutput out = cycle({executing("r1_0", "wu1", kUrl)});
    // cycle() advances the clock by its default 60 seconds before the walk, so the records carry
    // 1700000060 and not kStart.
    const std::string t = std::to_string(kStart + 60);
    const std::string descriptor = std::string(kModel) + ";P1;app1|App One;x86_64-pc-linux-gnu;";
    // At least two, because other kinds of record may follow these in the same cycle. The
    // assertion also guards the two indexed reads below.
    ASSERT_GE(out.records.size(), 2u);
    // The deadline 1700999000.75 loses its fraction, and the empty field before the times is still
    // written.
    EXPECT_EQ(out.records[0], t + ";delai;P1;app1|App One;;1699999000;1700999000");
    // The descriptor already ends with a semicolon, so the separator after it gives two in a row.
    EXPECT_EQ(out.records[1], t + ";resources;r1_0;" + descriptor + ";1 CPUs");
    EXPECT_EQ(out.messages, "");

    EXPECT_EQ(ctx.tables.Result["r1_0"], descriptor);
    EXPECT_EQ(ctx.tables.Delai["r1_0"], "1699999000;1700999000");
    EXPECT_EQ(ctx.tables.Dir["r1_0"], project_dir());
    EXPECT_EQ(ctx.tables.Nb_file_result.count("r1_0"), 1u);
    EXPECT_EQ(ctx.tables.Project, (TextTable{{kUrl, "P1"}}));
    EXPECT_EQ(ctx.tables.App, (TextTable{{app_key(kUrl, "app1"), "App One"}}));
    EXPECT_EQ(ctx.tables.Platform, (TextTable{{platform_key(kUrl, "app1", "100"), "x86_64-pc-linux-gnu"}}));
    // Application files are summed apart from input files: 50 is app1_exe alone, while the 100
    // bytes of in1 belong to Download.
    EXPECT_EQ(ctx.tables.Dl_app, (TextTable{{app_key(kUrl, "app1"), "P1;app1|App One;50.000000"}}));
    // The last text announced is kept under the result's name and descriptor. A later cycle has
    // this to compare with when it decides whether to announce again.
    EXPECT_EQ(ctx.lists.resources, (TextTable{{"r1_0;" + descriptor, "1 CPUs"}}));
}

TEST_F(WalkTest, KnownResultIsReannouncedOnlyWhenItsResourcesChange) {
    set_state({project1({{"wu1", "app1", 100, {}}})});
    put_file(kDir, "app1_exe", 50);
    client_xml::Result r1 = executing("r1_0", "wu1", kUrl);
    cycle({r1});

    EXPECT_TRUE(cycle({r1}).of_kind("resources").empty());
    r1.resources = "4 CPUs";
    CycleOutput changed = cycle({r1});
    ASSERT_EQ(changed.of_kind("resources").size(), 1u);
    // The text after the last semicolon is the resources field. Reading it from the first record
    // of the cycle also shows that nothing was written before it.
    EXPECT_EQ(changed.records.front().substr(changed.records.front().rfind(';') + 1), "4 CPUs");
    EXPECT_TRUE(changed.of_kind("delai").empty());
    EXPECT_TRUE(cycle({r1}).of_kind("resources").empty());
}

// A text from the client is used as it stands. Without one, the plan class must be exactly "nci"
// to give 0.01 CPUs, so "ncix" and "nci_mt" get 1 CPUs. In the light project the project's own
// flag decides, and even "mt" gets 0.01 CPUs.
TEST_F(WalkTest, ResourcesStandInWhenTheClientGivesNone) {
    ProjectState plain = project1({{"wu1", "app1", 100, {}}});
    ProjectState light;
    light.project = {"http://light.org/", "Light", 5, true};
    light.apps = {{"lapp", "Light App"}};
    light.app_versions = {{"lapp", 1, "windows_x86_64", "", {}}};
    light.workunits = {{"lwu", "lapp", 1, {}}};
    set_state({plain, light});

    struct Case {
        const char* name;
        const char* url;
        const char* wu;
        int version;
        const char* plan_class;
        const char* resources;
        const char* expected;
    };
    const Case cases[] = {
        {"nci_0", kUrl, "wu1", 100, "nci", "", "0.01 CPUs"},
        {"ncix_0", kUrl, "wu1", 100, "ncix", "", "1 CPUs"},
        {"nci_mt_0", kUrl, "wu1", 100, "nci_mt", "", "1 CPUs"},
        {"mt_0", kUrl, "wu1", 100, "mt", "", "1 CPUs"},
        {"given_0", kUrl, "wu1", 100, "nci", "0.5 CPUs + 1 NVIDIA GPU", "0.5 CPUs + 1 NVIDIA GPU"},
        {"light_0", "http://light.org/", "lwu", 1, "", "", "0.01 CPUs"},
        {"light_mt_0", "http://light.org/", "lwu", 1, "mt", "", "0.01 CPUs"},
    };
    std::vector<client_xml::Result> active;
    for (const Case& c : cases) {
        // A waiting result is announced like an executing one, so the cases need no running task.
        client_xml::Result r = waiting(c.name, c.wu, c.url, c.version);
        r.plan_class = c.plan_class;
        r.resources = c.resources;
        active.push_back(r);
    }
    CycleOutput out = cycle(active);
    std::vector<std::string> announced = out.of_kind("resources");
    // Records come in the order of the active results, so record i belongs to case i. The count
    // must match before the loop pairs them.
    ASSERT_EQ(announced.size(), std::size(cases)) << out.messages;
    for (size_t i = 0; i < announced.size(); ++i) {
        EXPECT_EQ(announced[i].substr(announced[i].rfind(';') + 1), cases[i].expected) << cases[i].name;
    }
}

// A result that fails its platform lookup is not entered in Result, so the next cycle treats it as
// new. The files measured meanwhile stay in File: a was counted in the first cycle, and the second
// gives 200 for b alone instead of 300.
TEST_F(WalkTest, ResultWhosePlatformLookupFailsIsMetAgainAndCountsOnlyNewInputFiles) {
    ProjectState state = project1({{"wu1", "app1", 100, {"a", "b"}}});
    state.app_versions.clear();
    set_state({state});
    put_file(kDir, "a", 100);  // b is not there yet

    CycleOutput first = cycle({executing("r1_0", "wu1", kUrl)});
    // Position 0 means that the message starts the output with nothing before it, whereas the
    // platform message is looked for with a space in front.
    EXPECT_EQ(first.messages.find("Erreur assignation taille wu\n"), 0u) << "no prefix: " << first.messages;
    EXPECT_NE(first.messages.find(" Erreur assignation platform (node app_version) - app_name: app1 - version_num: 100\n"),
              std::string::npos)
        << first.messages;
    EXPECT_TRUE(first.records.empty());
    // Absence is checked with count(), since reading with [] would itself create an empty entry.
    EXPECT_EQ(ctx.tables.Result.count("r1_0"), 0u);
    EXPECT_EQ(ctx.tables.Download.count("r1_0"), 0u);
    EXPECT_EQ(ctx.tables.File.count(project_dir() + "/a"), 1u);

    set_state({project1({{"wu1", "app1", 100, {"a", "b"}}})});
    put_file(kDir, "b", 200);
    CycleOutput second = cycle({executing("r1_0", "wu1", kUrl)});
    EXPECT_EQ(ctx.tables.Download["r1_0"], "P1;app1|App One;200.000000;");
    EXPECT_EQ(ctx.tables.Result.count("r1_0"), 1u);
    EXPECT_EQ(second.of_kind("delai").size(), 1u);
}

TEST_F(WalkTest, InputFileNameThatIsNotPlainFailsLikeAMissingFile) {
    set_state({project1({{"wu1", "app1", 100, {"in1", "../outside"}}})});
    put_file(kDir, "in1", 100);
    // This is the place that projects/p1.org/../outside leads to. As the file exists, the failure
    // must come from the name, and its 999 bytes must not show up in File.
    write_file(data / "projects/outside", std::string(999, 'x'));

    CycleOutput out = cycle({executing("r1_0", "wu1", kUrl)});
    EXPECT_NE(out.messages.find("Erreur assignation taille wu\n"), std::string::npos);
    EXPECT_EQ(ctx.tables.Download.count("r1_0"), 0u);
    // in1 was measured before the bad name was met and stays counted, although the result gets no
    // Download entry.
    EXPECT_EQ(ctx.tables.File, (NumberTable{{project_dir() + "/in1", 100}}));
    EXPECT_EQ(ctx.tables.Result.count("r1_0"), 1u);  // the other first-sight steps go on
}

TEST_F(WalkTest, RpcRouteMeasuresNoInputFiles) {
    set_state({project1({{"wu1", "app1", 100, {"in1"}}})});
    // The file is on disk, so the empty Download and File tables below show that it was not
    // measured, not that it was missing.
    put_file(kDir, "in1", 100);
    remove_state_file();
    // Forgets earlier requests, so the count at the end covers this cycle alone.
    client.clear_requests();

    CycleOutput out = cycle({executing("r1_0", "wu1", kUrl)});
    EXPECT_EQ(out.of_kind("resources").size(), 1u);
    EXPECT_EQ(session.state.source, "rpc");
    EXPECT_EQ(ctx.tables.Result["r1_0"], std::string(kModel) + ";P1;app1|App One;x86_64-pc-linux-gnu;");
    EXPECT_TRUE(ctx.tables.Download.empty());
    EXPECT_TRUE(ctx.tables.File.empty());
    std::vector<std::string> requests = client.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "get_state"), 1);
}

// A lookup by application name and version alone would give Alpha's data to all three results. The
// test runs once by each route, with files of 10, 20 and 30 bytes.
TEST_F(WalkTest, ProjectsSharingAnApplicationNameEachKeepTheirOwn) {
    for (size_t i = 0; i < 3; ++i) put_file(kSharing[i] + std::string(".org"), "observed_" + std::string(kSharing[i]) + ".exe", 10 * (i + 1));
    for (bool file : {true, false}) {
        SCOPED_TRACE(file ? "file" : "rpc");
        // With empty tables the second pass meets the three results as new and writes their delai
        // records again. ctx.lists is not reset.
        ctx.tables = Tables();
        set_state(sharing_projects());
        if (!file) remove_state_file();
        // Gamma first: the first application of the name in the state is Alpha's.
        CycleOutput out = cycle({waiting("r_gamma_0", "wu_gamma", sharing_url("gamma")),
                                 waiting("r_alpha_0", "wu_alpha", sharing_url("alpha")),
                                 waiting("r_beta_0", "wu_beta", sharing_url("beta"))});
        ASSERT_EQ(session.state.source, file ? "file" : "rpc");
        const std::vector<std::string> delai = out.of_kind("delai");
        ASSERT_EQ(delai.size(), 3u);
        TextTable sizes;
        for (size_t i = 0; i < 3; ++i) {
            const std::string n = kSharing[i];
            // The records follow the walk order gamma, alpha, beta, while i counts alpha, beta,
            // gamma. The shift by one pairs them: alpha is record 1, beta record 2, gamma record
            // 0.
            EXPECT_NE(delai[(i + 1) % 3].find(";delai;Project " + n + ";" + sharing_app(n) + ";;"), std::string::npos)
                << delai[(i + 1) % 3];
            EXPECT_EQ(ctx.tables.Result["r_" + n + "_0"],
                      std::string(kModel) + ";Project " + n + ";" + sharing_app(n) + ";platform_" + n + ";");
            sizes[app_key(sharing_url(n), "observed_app")] =
                "Project " + n + ";" + sharing_app(n) + ";" + std::to_string(10 * (i + 1)) + ".000000";
        }
        // The rpc route names no application files to measure.
        EXPECT_EQ(ctx.tables.Dl_app, file ? sizes : TextTable());
    }
}

// A task restarted on a cache file from before the application tables named
// the project: the size it had measured is kept, under its project's key,
// and not measured or reported a second time.
TEST_F(WalkTest, CacheWithoutProjectKeysKeepsItsApplicationSize) {
    set_state(sharing_projects());
    // Each row is table, key and value, separated by tabs. The application rows are keyed by the
    // bare name, and the Dl_app value starts with the project name that the Project row ties to a
    // URL.
    write_file(data / "cache",
               "Project\thttp://alpha.org/\tProject alpha\n"
               "Dl_app\tobserved_app\tProject alpha;observed_app|Observed app (alpha);10.000000\n"
               "App\tobserved_app\tObserved app (alpha)\n"
               "Platform\tobserved_app_100\tplatform_alpha\n");
    std::FILE* cache = std::fopen((data / "cache").c_str(), "r");
    ASSERT_NE(cache, nullptr);
    load_cache(cache, ctx.tables, ctx.counters);
    std::fclose(cache);
    put_file("beta.org", "observed_beta.exe", 20);
    put_file("alpha.org", "observed_alpha.exe", 99);  // grown since: measured again only if the size was lost

    cycle({waiting("r_beta_0", "wu_beta", sharing_url("beta")), waiting("r_alpha_0", "wu_alpha", sharing_url("alpha"))});
    // Alpha keeps 10 although its file now has 99 bytes, and beta is measured at 20. Comparing the
    // whole table also shows that no row is left under the bare name.
    EXPECT_EQ(ctx.tables.Dl_app,
              (TextTable{{app_key(sharing_url("alpha"), "observed_app"), "Project alpha;" + sharing_app("alpha") + ";10.000000"},
                         {app_key(sharing_url("beta"), "observed_app"), "Project beta;" + sharing_app("beta") + ";20.000000"}}));
    // The cached App and Platform rows described alpha, and beta must not pick them up.
    EXPECT_EQ(ctx.tables.Result["r_beta_0"], std::string(kModel) + ";Project beta;" + sharing_app("beta") + ";platform_beta;");
}

// Five results, each kept from executing by a different property. All are announced in full, but
// none adds to the running CPU sum, the cycle counts or the consumption tables.
TEST_F(WalkTest, ResultsNotExecutingAreAnnouncedButNeitherCountedNorSampled) {
    set_state({project1({{"wu1", "app1", 100, {}}})});
    client_xml::Result suspended = executing("suspended_0", "wu1", kUrl);
    suspended.suspended_via_gui = true;
    client_xml::Result project_suspended = executing("psuspended_0", "wu1", kUrl);
    project_suspended.project_suspended_via_gui = true;
    client_xml::Result task_stopped = executing("stopped_0", "wu1", kUrl);
    task_stopped.active_task_state = 9;
    client_xml::Result uploaded = executing("uploaded_0", "wu1", kUrl);
    uploaded.state = 5;

    CycleOutput out =
        cycle({waiting("waiting_0", "wu1", kUrl), suspended, project_suspended, task_stopped, uploaded});
    EXPECT_EQ(out.of_kind("delai").size(), 5u);
    EXPECT_EQ(out.of_kind("resources").size(), 5u);
    EXPECT_TRUE(out.of_kind("active_project").empty());
    EXPECT_TRUE(ctx.lists.activetask.empty());
    EXPECT_EQ(ctx.lists.running_cpu_sum, 0.0);
    // Run may hold entries for these results, so the test asks for zero cycles and not for an
    // empty table.
    for (const auto& [key, cycles] : ctx.tables.Run) EXPECT_EQ(cycles, 0.0) << key;
    EXPECT_TRUE(ctx.tables.Conso.empty());
    EXPECT_TRUE(ctx.tables.Ecart_releve.empty());
}

TEST_F(WalkTest, RestartInMidTaskReannouncesResourcesOnceAndNotTheProject) {
    set_state({project1({{"wu1", "app1", 100, {}}})});
    const client_xml::Result r1 = executing("r1_0", "wu1", kUrl);
    CycleOutput before = cycle({r1});
    EXPECT_EQ(before.of_kind("active_project").size(), 1u);

    // A fatal failure inside the helper would only return from the helper. This macro ends the
    // test as well, so the next cycle does not run on a half-restored context.
    ASSERT_NO_FATAL_FAILURE(restart_from_cache(ctx, data / "cache"));

    CycleOutput after = cycle({r1});
    EXPECT_EQ(after.of_kind("resources").size(), 1u);
    EXPECT_TRUE(after.of_kind("delai").empty());
    EXPECT_TRUE(after.of_kind("active_project").empty());
    // One cycle before the restart and one after make 2, so the count was carried through the
    // cache.
    EXPECT_EQ(ctx.tables.Run[run_key_of(ctx.tables, "r1_0")], 2.0);
    EXPECT_TRUE(cycle({r1}).records.empty());
}

// The walk is called directly because cycle() would fetch the active results itself, and here they
// must be fetched before the client starts to refuse. With the state file gone too, neither route
// can give a state.
TEST_F(WalkTest, NoClientStateEndsTheWalk) {
    set_state({project1({{"wu1", "app1", 100, {}}})});
    remove_state_file();
    client.set_active_results(client_xml::results({executing("r1_0", "wu1", kUrl), executing("r2_0", "wu1", kUrl)}));
    ASSERT_EQ(get_active_results(session), 0);
    client.set_mode(FakeClient::Mode::refuse);
    client.clear_requests();

    ::testing::internal::CaptureStderr();
    walk_active_results(ctx, session);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(new_records().empty());
    EXPECT_TRUE(ctx.tables.Result.empty());
    EXPECT_EQ(ctx.tables.Project.count(kUrl), 0u);
    // One attempt: the second result is not tried in this walk.
    EXPECT_EQ(count_occurrences(messages, "Erreur reception state ("), 1u) << messages;
}

}  // namespace
