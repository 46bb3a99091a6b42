// The client state document: which route a load takes, the lookups on
// both routes, and the application size.
#include "client/client_state.h"

#include <gtest/gtest.h>

#include <regex>

#include "state/table_keys.h"
#include "support/fake_client.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

// Matches a time and a number in parentheses, such as "12:34:56 (789):". It is a piece of a
// regular expression, so text joined to it must escape its own parentheses.
const char kPrefix[] = R"(\d\d:\d\d:\d\d \(\d+\):)";

using client_xml::ProjectState;

// Two projects whose names carry quotes, brackets and slashes, so a lookup that pastes them
// unescaped into a query would break or miss. Application it's has versions 712 and 713 with
// different platforms and files; nci_app has no version at all, so its platform must come back
// empty.
std::vector<ProjectState> sample_state() {
    return {
        {{"http://o'brien.example/", "O'Brien", 41, false},
         {{"it's", "It's [app]"}},
         {{"it's", 712, "windows_x86_64", "", {"its_712.exe", "its_712.dll", "empty.dat"}},
          {"it's", 713, "windows_intelx86", "", {"its_713.exe"}}},
         {{"wu']|//x", "it's", 0, {}}},
         {}},
        {{"https://nci.example/sub/", "NCI", 42, true}, {{"nci_app", "NCI App"}}, {}, {{"nci_wu", "nci_app", 0, {}}}, {}},
    };
}

// Three projects whose applications share a name and a version number, as
// a project and its beta project do; each version has one file of its own
// size (1, 2, 3 bytes).
const char* const kSharing[] = {"alpha", "beta", "gamma"};

// Application name and version number are the same in all three projects, so only the project can
// tell the entries apart. Platform, friendly name and file name carry the project's name, which
// makes an answer taken from the wrong project visible.
std::vector<ProjectState> shared_app_state() {
    std::vector<ProjectState> state;
    for (const std::string n : kSharing) {
        state.push_back({{"http://" + n + ".example/", "Project " + n, 0, false},
                         {{"observed_app", "Observed app (" + n + ")"}},
                         {{"observed_app", 100, "platform_" + n, "", {"observed_" + n + ".exe"}}},
                         {{"wu_" + n, "observed_app", 100, {}}},
                         {}});
    }
    return state;
}

// Starts with a client that answers and a data directory without client_state.xml, so a load takes
// the RPC route unless the test writes the file first. Tests fill ctx.tables and read results back
// from it, because the session works on that same context.
class ClientStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.settings.data_dir = dir.path();
        ctx.settings.rpc_port = client.port();
        ctx.clock = &clock;
        // Bounds the wait for a reply, so a client that does not answer cannot hold up the test.
        session.reply_timeout_ms = 500;
        client.set_state(sample_state());
    }

    // Writes the same state that SetUp gives the client, so a difference between the two routes'
    // answers comes from the route and not from the data.
    void write_state_file() { write_file(dir / "client_state.xml", client_xml::client_state_file(sample_state())); }

    // Every lookup for one result, as the walk would make them.
    void look_up(const std::string& url, const std::string& wu, int version) {
        // The order matters: the project name and application name found first are inputs to the
        // application version lookup, which puts both into the size entry. The version is set as
        // number and as text because the RPC route compares the number and the file route the
        // text.
        CurrentTask& c = session.current;
        c.project_url = url;
        c.wu_name = wu;
        c.version_num = version;
        c.version_num_text = std::to_string(version);
        lookup_project_name(session);
        lookup_hostid(session);
        lookup_app_name(session);
        lookup_user_friendly_name(session);
        lookup_app_version(session);
        lookup_non_cpu_intensive(session, url);
    }

    TempDir dir;
    FakeClock clock;
    FakeClient client;
    TaskContext ctx;
    // Must stay declared after ctx, since members are built in declaration order and the session
    // is constructed from it.
    ClientSession session{ctx};
};

TEST_F(ClientStateTest, FileAndRpcRoutesGiveTheSameAnswers) {
    struct Case {
        const char* url;
        const char* wu;
        int version;
        const char* project, *hostid, *app, *friendly, *platform;
        bool nci;
    };
    // The third case finds its application but no version of it, so only the platform is empty.
    // The last one lacks the URL's final slash: project addresses have to match exactly, and its
    // unknown workunit leaves the application fields empty too.
    const Case cases[] = {
        {"http://o'brien.example/", "wu']|//x", 712, "O'Brien", "41", "it's", "It's [app]", "windows_x86_64", false},
        {"http://o'brien.example/", "wu']|//x", 713, "O'Brien", "41", "it's", "It's [app]", "windows_intelx86", false},
        {"https://nci.example/sub/", "nci_wu", 1, "NCI", "42", "nci_app", "NCI App", "", true},
        {"http://o'brien.example", "missing", 712, "", "", "", "", "", false},
    };
    // An application that already has an entry is not measured again. Without these, the file
    // route would try to add up files that do not exist in the temporary directory.
    for (const Case& c : cases) ctx.tables.Dl_app[app_key(c.url, c.app)] = "measured";
    for (bool file : {true, false}) {
        if (file) write_state_file();
        else std::remove((dir / "client_state.xml").c_str());
        // A loaded state is reused, so without the reset the second round would keep answering
        // from the file although it has been removed.
        reset_client_state(session);
        ASSERT_TRUE(load_client_state(session));
        ASSERT_EQ(session.state.source, file ? "file" : "rpc");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file ? "file " : "rpc ") + c.url + " " + c.wu);
            // Stale values from a previous result must not survive a miss.
            session.current.project_name = session.current.hostid_text = session.current.app_name = "stale";
            session.current.user_friendly_name = session.current.platform = "stale";
            // Set to true because a lookup that merely left the flag alone would otherwise pass
            // for the cases expecting false.
            session.current.non_cpu_intensive = true;
            look_up(c.url, c.wu, c.version);
            EXPECT_EQ(session.current.project_name, c.project);
            EXPECT_EQ(session.current.hostid_text, c.hostid);
            EXPECT_EQ(session.current.app_name, c.app);
            EXPECT_EQ(session.current.user_friendly_name, c.friendly);
            EXPECT_EQ(session.current.platform, c.platform);
            EXPECT_EQ(session.current.non_cpu_intensive, c.nci);
        }
    }
}

// Runs the lookups for three projects sharing one application name, on both routes. Names and
// platforms must be the project's own, and on the file route each project gets its own size entry,
// since the key combines URL and application name.
TEST_F(ClientStateTest, SharedApplicationNameIsLookedUpInTheResultsOwnProject) {
    client.set_state(shared_app_state());
    for (size_t i = 0; i < 3; ++i) {
        const std::string n = kSharing[i];
        // Sizes are 1, 2 and 3 bytes for alpha, beta and gamma, so a size measured in another
        // project's directory shows up as a wrong number.
        write_file(dir / ("projects/" + n + ".example/observed_" + n + ".exe"), std::string(i + 1, 'x'));
    }
    for (bool file : {true, false}) {
        if (file) write_file(dir / "client_state.xml", client_xml::client_state_file(shared_app_state()));
        else std::remove((dir / "client_state.xml").c_str());
        reset_client_state(session);
        // Drops the sizes measured in the file round; left in place, they would fail the check
        // that the RPC round measures nothing.
        ctx.tables = Tables();
        ASSERT_TRUE(load_client_state(session));
        ASSERT_EQ(session.state.source, file ? "file" : "rpc");
        // Gamma first: the first app of the name in the state is Alpha's.
        for (size_t i : {2, 0, 1}) {
            const std::string n = kSharing[i];
            const std::string url = "http://" + n + ".example/";
            SCOPED_TRACE(std::string(file ? "file " : "rpc ") + n);
            session.current.result_name = "r_" + n;
            // The version lookup finds the directory to measure through the current result's name,
            // so this entry must exist before look_up runs.
            ctx.tables.Dir["r_" + n] = dir / ("projects/" + n + ".example");
            // The walk keeps the friendly name before it measures the application.
            ctx.tables.App[app_key(url, "observed_app")] = "Observed app (" + n + ")";
            look_up(url, "wu_" + n, 100);
            EXPECT_EQ(session.current.app_name, "observed_app");
            EXPECT_EQ(session.current.user_friendly_name, "Observed app (" + n + ")");
            EXPECT_EQ(session.current.platform, "platform_" + n);
        }
        // Stays empty for the RPC round. For the file round beta's value, for example, is "Project
        // beta;observed_app|Observed app (beta);2.000000".
        TextTable sizes;
        if (file) {
            for (size_t i = 0; i < 3; ++i) {
                const std::string n = kSharing[i];
                sizes[app_key("http://" + n + ".example/", "observed_app")] =
                    "Project " + n + ";observed_app|Observed app (" + n + ");" + std::to_string(i + 1) + ".000000";
            }
        }
        EXPECT_EQ(ctx.tables.Dl_app, sizes);  // the rpc route names no files to measure
    }
}

TEST_F(ClientStateTest, LoadsOncePerPhaseFromTheFileWithoutARequest) {
    write_state_file();
    // A value other than zero, so that a route clearing the field would be noticed as well as one
    // setting it.
    ctx.counters.last_failed_request = 5;
    ASSERT_TRUE(load_client_state(session));
    EXPECT_EQ(session.state.source, "file");
    EXPECT_EQ(ctx.counters.last_failed_request, 5);  // the file route leaves it alone

    // With the file gone, a second load that read again would have to ask the client; the source
    // staying "file" and the empty request list show that it did not.
    std::remove((dir / "client_state.xml").c_str());
    EXPECT_TRUE(load_client_state(session));  // same phase: reused
    EXPECT_EQ(session.state.source, "file");
    EXPECT_TRUE(client.requests().empty());

    invalidate_client_state(session);  // next phase: the file is gone, so get_state
    ctx.counters.last_failed_request = 0;
    ASSERT_TRUE(load_client_state(session));
    EXPECT_EQ(session.state.source, "rpc");
    // The RPC route fills rpc_state instead, and nothing of the earlier document or its index may
    // remain for lookups to find.
    EXPECT_FALSE(session.state.document.first_child());
    EXPECT_FALSE(session.state.index);
    EXPECT_EQ(client.requests(), std::vector<std::string>{"get_state"});
    EXPECT_EQ(ctx.counters.last_failed_request, 0);
}

// The elements are never closed, so parsing fails. The load must still succeed, and the two
// projects counted are those the client serves.
TEST_F(ClientStateTest, MalformedFileTakesTheRpcRoute) {
    write_file(dir / "client_state.xml", "<client_state><project>");
    ASSERT_TRUE(load_client_state(session));
    EXPECT_EQ(session.state.source, "rpc");
    EXPECT_EQ(session.state.rpc_state.projects.size(), 2u);
}

// There is no state file and the client refuses the connection. The failed load leaves the state
// unloaded with an empty source, and records the clock's time as that of the last failed request.
TEST_F(ClientStateTest, NeitherRouteReportsOnTheConnectionMessagesLine) {
    client.set_mode(FakeClient::Mode::refuse);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_client_state(session));
    std::string err = testing::internal::GetCapturedStderr();
    // The whole output has to match, so the connection message and the reception message share one
    // line and only the second ends it. The second prefix stands inside literal parentheses.
    EXPECT_TRUE(std::regex_match(
        err, std::regex(std::string(kPrefix) + " can't connect to localhostErreur reception state \\(" + kPrefix + "\\)\n")))
        << err;
    EXPECT_FALSE(session.state.loaded);
    EXPECT_EQ(session.state.source, "");
    EXPECT_EQ(ctx.counters.last_failed_request, clock.now());
}

// Version 712 lists files of 1, 2 and 0 bytes, which gives 3.000000; the empty file counts as
// measured. The 5 bytes of version 713 are on disk too and must not be added.
TEST_F(ClientStateTest, ApplicationSizeSumsItsFilesOncePerApplication) {
    write_state_file();
    std::string project_dir = dir / "projects/o_brien.example";
    write_file(project_dir + "/its_712.exe", "a");
    write_file(project_dir + "/its_712.dll", "bb");
    write_file(project_dir + "/empty.dat", "");
    write_file(project_dir + "/its_713.exe", "ccccc");
    const std::string url = "http://o'brien.example/";
    ctx.tables.App[app_key(url, "it's")] = "It's [app]";
    ctx.tables.Dir["r_0"] = project_dir;
    ASSERT_TRUE(load_client_state(session));

    session.current.result_name = "r_0";
    session.current.project_url = url;
    session.current.project_name = "O'Brien";
    session.current.app_name = "it's";
    session.current.version_num_text = "712";
    lookup_app_version(session);
    EXPECT_EQ(ctx.tables.Dl_app, (TextTable{{app_key(url, "it's"), "O'Brien;it's|It's [app];3.000000"}}));
    EXPECT_EQ(session.current.platform, "windows_x86_64");
    EXPECT_EQ(session.current.size_total, 3.0);

    // Another version of a measured application: platform only.
    session.current.version_num_text = "713";
    // The size entry is kept per application and not per version: the total stays 3, neither
    // replaced by 5 nor raised to 8.
    lookup_app_version(session);
    EXPECT_EQ(session.current.platform, "windows_intelx86");
    EXPECT_EQ(ctx.tables.Dl_app, (TextTable{{app_key(url, "it's"), "O'Brien;it's|It's [app];3.000000"}}));
}

// None of version 712's file names can be measured, so the lookup reports an error and stores no
// size. The missing entry is what makes a later lookup try again; the platform is still found.
TEST_F(ClientStateTest, ApplicationWithoutMeasurableFilesIsRetriedLater) {
    std::vector<ProjectState> state = sample_state();
    // Names with a path part, the two dot names and one with a backslash must be refused for their
    // form. gone.exe is a plain name, but no such file is written.
    state[0].app_versions[0].file_names = {"../outside.exe", "sub/inner.exe", "..", ".", "back\\slash.exe", "gone.exe"};
    write_file(dir / "client_state.xml", client_xml::client_state_file(state));
    std::string project_dir = dir / "projects/p";
    write_file(dir / "projects/outside.exe", "12345");  // exists, but not a plain name
    write_file(project_dir + "/sub/inner.exe", "12345");
    write_file(project_dir + "/back\\slash.exe", "12345");
    ASSERT_TRUE(load_client_state(session));

    session.current.result_name = "new_result";  // no Dir entry yet
    session.current.project_url = "http://o'brien.example/";
    session.current.app_name = "it's";
    session.current.version_num_text = "712";
    testing::internal::CaptureStderr();
    lookup_app_version(session);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Erreur assignation taille application\n");
    EXPECT_TRUE(ctx.tables.Dl_app.empty());
    EXPECT_EQ(session.current.platform, "windows_x86_64");
    // Checked before the next line, whose operator[] would itself create the entry. The lookup
    // leaves an empty directory text behind for a result it did not know.
    EXPECT_EQ(ctx.tables.Dir.count("new_result"), 1u);
    EXPECT_EQ(ctx.tables.Dir["new_result"], "");

    // Now the directory is known, so the second error can only come from the file names. It also
    // shows that the first failure was not remembered as a measurement.
    ctx.tables.Dir["r_1"] = project_dir;
    session.current.result_name = "r_1";
    testing::internal::CaptureStderr();
    lookup_app_version(session);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Erreur assignation taille application\n");
}

// The result has no Dir entry, which on the file route would bring the size error. Here standard
// error stays empty and no size is stored, while the platform is found.
TEST_F(ClientStateTest, RpcRouteLeavesTheApplicationSizeAlone) {
    ASSERT_TRUE(load_client_state(session));
    ASSERT_EQ(session.state.source, "rpc");
    session.current.result_name = "r_0";
    session.current.project_url = "http://o'brien.example/";
    session.current.app_name = "it's";
    session.current.version_num = 712;
    session.current.version_num_text = "0712";  // the rpc route compares the number
    testing::internal::CaptureStderr();
    lookup_app_version(session);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(session.current.platform, "windows_x86_64");
    EXPECT_TRUE(ctx.tables.Dl_app.empty());
}

// On the file route the element's presence decides, not its content: both the empty one and the
// one holding 0 count as true. A project without the element and an unknown URL give false.
TEST_F(ClientStateTest, EmptyNonCpuIntensiveElementCountsOnTheFileRoute) {
    write_file(dir / "client_state.xml",
               "<client_state><project><master_url>u1</master_url><non_cpu_intensive></non_cpu_intensive></project>"
               "<project><master_url>u2</master_url><non_cpu_intensive>0</non_cpu_intensive></project>"
               "<project><master_url>u3</master_url></project></client_state>");
    ASSERT_TRUE(load_client_state(session));
    // u3 follows a true answer on the same session, so the lookup has to write false and not just
    // leave the flag.
    for (auto c : {std::make_pair("u1", true), std::make_pair("u2", true), std::make_pair("u3", false),
                   std::make_pair("u4", false)}) {
        lookup_non_cpu_intensive(session, c.first);
        EXPECT_EQ(session.current.non_cpu_intensive, c.second) << c.first;
    }
}

TEST_F(ClientStateTest, ResetEmptiesTheDocument) {
    write_state_file();
    ASSERT_TRUE(load_client_state(session));
    // Proves that the workunit can be found while the document is loaded; otherwise the empty
    // result after the reset would mean nothing.
    EXPECT_TRUE(find_workunit_node(session, "nci_wu"));
    reset_client_state(session);
    EXPECT_FALSE(session.state.loaded);
    EXPECT_FALSE(session.state.document.first_child());
    EXPECT_FALSE(find_workunit_node(session, "nci_wu"));
}

}  // namespace
