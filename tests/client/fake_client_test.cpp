// The substitute client's replies, read back through the BOINC library's
// own RPC_CLIENT into the fields the task reads.
#include "support/fake_client.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gui_rpc_client.h"
#include "platform/sockets.h"

namespace {

// Each test gets its own FakeClient, so the recorded requests and connections start empty and can
// be compared exactly.
class FakeClientTest : public ::testing::Test {
protected:
    // A connected RPC_CLIENT that gives up on a silent peer within 300 ms.
    bool connect(RPC_CLIENT& rpc) {
        // The receive timeout can only be set after init, which opens the socket it applies to.
        // Without it, a call to the silent client would wait far longer.
        if (rpc.init("127.0.0.1", client.port()) != 0) return false;
        platform::set_receive_timeout(rpc.sock, 300);
        return true;
    }

    FakeClient client;
};

// Leaves state, active_task_state and the suspension flags at their defaults, which the parsing
// test then expects as 2, 1 and false. The fractions 10.5 and 12.25 are exact in binary, so they
// survive the trip through text and can be compared for equality.
client_xml::Result executing_result() {
    client_xml::Result r;
    r.name = "wu_1_0";
    r.wu_name = "wu_1";
    r.project_url = "http://alpha.example/";
    r.version_num = 712;
    r.plan_class = "mt";
    r.report_deadline = 1700100000;
    r.received_time = 1700000000;
    r.active_task = true;
    r.slot = 3;
    r.checkpoint_cpu_time = 10.5;
    r.current_cpu_time = 12.25;
    r.elapsed_time = 20;
    r.working_set_size_smoothed = 123456789;
    r.estimated_cpu_time_remaining = 99;
    r.resources = "4 CPUs";
    return r;
}

TEST_F(FakeClientTest, VersionStatusAndHostInfoParse) {
    client.set_version(6, 12, 34);
    client.set_network_suspend_reason(4);
    // The host description is given as raw XML, so the element names here must be those the
    // library's parser looks for; an unknown name would leave its field at the default.
    client.set_host_info(
        "<host_info>\n<p_ncpus>8</p_ncpus>\n<coprocs>\n"
        "<coproc_cuda>\n<count>2</count>\n<name>GeForce GTX 1080</name>\n<clockRate>1733000</clockRate>\n"
        "<multiProcessorCount>20</multiProcessorCount>\n</coproc_cuda>\n"
        "<coproc_ati>\n<count>1</count>\n<name>Cypress</name>\n<target>5</target>\n<engineClock>850</engineClock>\n"
        "<numberOfSIMD>20</numberOfSIMD>\n</coproc_ati>\n</coprocs>\n</host_info>\n");

    RPC_CLIENT rpc;
    ASSERT_TRUE(connect(rpc));
    VERSION_INFO version;
    ASSERT_EQ(rpc.exchange_versions("test", version), 0);
    EXPECT_EQ(version.major, 6);
    EXPECT_EQ(version.minor, 12);
    EXPECT_EQ(version.release, 34);

    CC_STATUS status;
    ASSERT_EQ(rpc.get_cc_status(status), 0);
    EXPECT_EQ(status.network_suspend_reason, 4);

    HOST_INFO host;
    ASSERT_EQ(rpc.get_host_info(host), 0);
    EXPECT_EQ(host.p_ncpus, 8);
    // The library counts the CPU as the first resource, so one NVIDIA and one ATI entry make 3,
    // whatever the number of cards in each.
    EXPECT_EQ(host.coprocs.n_rsc, 3);
    EXPECT_EQ(host.coprocs.nvidia.count, 2);
    EXPECT_STREQ(host.coprocs.nvidia.prop.name, "GeForce GTX 1080");
    EXPECT_EQ(host.coprocs.nvidia.prop.clockRate, 1733000);
    EXPECT_EQ(host.coprocs.nvidia.prop.multiProcessorCount, 20);
    EXPECT_EQ(host.coprocs.ati.count, 1);
    EXPECT_STREQ(host.coprocs.ati.name, "Cypress");
    // The library declares the target as an enumeration, hence the cast before comparing it with a
    // number.
    EXPECT_EQ(static_cast<int>(host.coprocs.ati.attribs.target), 5);
    EXPECT_EQ(host.coprocs.ati.attribs.engineClock, 850);
    EXPECT_EQ(host.coprocs.ati.attribs.numberOfSIMD, 20);

    // One entry per call, in call order; connecting alone adds none.
    EXPECT_EQ(client.requests(), (std::vector<std::string>{"exchange_versions", "get_cc_status", "get_host_info"}));
}

// Sends one executing and one finished result through the library's parser. The client keeps the
// active list and the full list apart, and the flag passed to get_results decides which one comes
// back: one entry for true, two for false.
TEST_F(FakeClientTest, ResultsParseIntoTheFieldsTheTaskReads) {
    client_xml::Result done;
    done.name = "wu_2_1";
    done.wu_name = "wu_2";
    done.project_url = "http://o'brien.example/";
    done.state = 5;
    done.ready_to_report = true;
    done.final_cpu_time = 3600.5;
    done.final_elapsed_time = 3700.25;
    done.suspended_via_gui = true;
    done.project_suspended_via_gui = true;
    client.set_active_results(client_xml::results({executing_result()}));
    client.set_all_results(client_xml::results({executing_result(), done}));

    RPC_CLIENT rpc;
    ASSERT_TRUE(connect(rpc));
    RESULTS active;
    ASSERT_EQ(rpc.get_results(active, true), 0);
    ASSERT_EQ(active.results.size(), 1u);
    const RESULT& r = *active.results[0];
    EXPECT_STREQ(r.name, "wu_1_0");
    EXPECT_STREQ(r.wu_name, "wu_1");
    EXPECT_STREQ(r.project_url, "http://alpha.example/");
    EXPECT_EQ(r.version_num, 712);
    EXPECT_STREQ(r.plan_class, "mt");
    EXPECT_EQ(r.report_deadline, 1700100000);
    EXPECT_EQ(r.received_time, 1700000000);
    EXPECT_EQ(r.state, 2);
    EXPECT_FALSE(r.suspended_via_gui);
    EXPECT_FALSE(r.project_suspended_via_gui);
    EXPECT_TRUE(r.active_task);
    EXPECT_EQ(r.active_task_state, 1);
    EXPECT_EQ(r.slot, 3);
    EXPECT_STREQ(r.resources, "4 CPUs");
    EXPECT_EQ(r.checkpoint_cpu_time, 10.5);
    EXPECT_EQ(r.current_cpu_time, 12.25);
    EXPECT_EQ(r.elapsed_time, 20);
    EXPECT_EQ(r.working_set_size_smoothed, 123456789);
    EXPECT_EQ(r.estimated_cpu_time_remaining, 99);

    RESULTS all;
    ASSERT_EQ(rpc.get_results(all, false), 0);
    ASSERT_EQ(all.results.size(), 2u);
    const RESULT& f = *all.results[1];
    EXPECT_STREQ(f.name, "wu_2_1");
    EXPECT_STREQ(f.project_url, "http://o'brien.example/");
    EXPECT_EQ(f.state, 5);
    EXPECT_TRUE(f.ready_to_report);
    EXPECT_EQ(f.final_cpu_time, 3600.5);
    EXPECT_EQ(f.final_elapsed_time, 3700.25);
    EXPECT_TRUE(f.suspended_via_gui);
    EXPECT_TRUE(f.project_suspended_via_gui);
    // The finished result never sets this, so it checks that an entry without a running task is
    // not read as active.
    EXPECT_FALSE(f.active_task);
    active.clear();  // the library's records do not free their entries
    all.clear();

    // Confirms that the flag really travelled in the request: 1 for the first call and 0 for the
    // second.
    std::vector<std::string> texts = client.request_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("<active_only>1"), std::string::npos);
    EXPECT_NE(texts[1].find("<active_only>0"), std::string::npos);
}

// The state is given as a tree of projects, but the library returns flat lists for applications,
// versions, workunits and results. Beta's application therefore appears as apps[1], after Alpha's,
// while the single version and workunit are Alpha's.
TEST_F(FakeClientTest, StateParsesIntoProjectsAppsVersionsAndWorkunits) {
    client.set_state({{{"http://alpha.example/", "Alpha", 41, true},
                       {{"alpha_app", "Alpha App"}},
                       {{"alpha_app", 712, "windows_x86_64", "mt", {"alpha_1.exe"}}},
                       {{"wu_1", "alpha_app", 712, {"in_1"}}},
                       {executing_result()}},
                      {{"http://beta.example/", "Beta", 42}, {{"beta_app", "Beta App"}}, {}, {}, {}}});

    RPC_CLIENT rpc;
    ASSERT_TRUE(connect(rpc));
    CC_STATE state;
    ASSERT_EQ(rpc.get_state(state), 0);
    ASSERT_EQ(state.projects.size(), 2u);
    EXPECT_STREQ(state.projects[0]->master_url, "http://alpha.example/");
    EXPECT_EQ(state.projects[0]->project_name, "Alpha");
    EXPECT_EQ(state.projects[0]->hostid, 41);
    EXPECT_TRUE(state.projects[0]->non_cpu_intensive);
    // Beta's entry omits the flag in the initializer above, so this checks the default.
    EXPECT_FALSE(state.projects[1]->non_cpu_intensive);
    ASSERT_EQ(state.apps.size(), 2u);
    EXPECT_STREQ(state.apps[1]->name, "beta_app");
    EXPECT_STREQ(state.apps[1]->user_friendly_name, "Beta App");
    ASSERT_EQ(state.app_versions.size(), 1u);
    EXPECT_STREQ(state.app_versions[0]->app_name, "alpha_app");
    EXPECT_EQ(state.app_versions[0]->version_num, 712);
    EXPECT_STREQ(state.app_versions[0]->platform, "windows_x86_64");
    ASSERT_EQ(state.wus.size(), 1u);
    EXPECT_STREQ(state.wus[0]->name, "wu_1");
    EXPECT_STREQ(state.wus[0]->app_name, "alpha_app");
    EXPECT_EQ(state.results.size(), 1u);
    // The library's state record does not free its entries on destruction, so they are released by
    // hand.
    state.clear();
}

// Goes through the modes on one fake client, opening a new RPC_CLIENT for each, since a connection
// left by a timeout or a cut reply cannot be relied on for the next call.
TEST_F(FakeClientTest, ModesRefuseStaySilentAndCloseMidReply) {
    RPC_CLIENT rpc;
    client.set_mode(FakeClient::Mode::refuse);
    EXPECT_NE(rpc.init("127.0.0.1", client.port()), 0);

    client.set_mode(FakeClient::Mode::silent);
    RPC_CLIENT silent;
    ASSERT_TRUE(connect(silent));
    CC_STATUS status;
    // The connection succeeds and the request is sent; the call fails only when the 300 ms receive
    // timeout runs out.
    EXPECT_NE(silent.get_cc_status(status), 0);

    client.set_mode(FakeClient::Mode::close_mid_reply);
    client.set_results(client_xml::results({executing_result(), executing_result()}));
    RPC_CLIENT cut;
    ASSERT_TRUE(connect(cut));
    RESULTS results;
    // The reply breaks off before its end, and the library must report an error and not pass a
    // partial list off as complete.
    EXPECT_NE(cut.get_results(results, false), 0);

    client.set_mode(FakeClient::Mode::answer);
    RPC_CLIENT again;
    ASSERT_TRUE(connect(again));
    // Reuses the record from the cut reply. A count of exactly 2 shows that nothing from the
    // failed call is added to the good one.
    EXPECT_EQ(again.get_results(results, false), 0);
    EXPECT_EQ(results.results.size(), 2u);
    // Requests are recorded even when they get no reply or a cut one, so three appear. The refused
    // attempt adds neither a request nor a connection.
    EXPECT_EQ(client.requests(), (std::vector<std::string>{"get_cc_status", "get_results", "get_results"}));
    EXPECT_EQ(client.connections(), 3);
    results.clear();
}

}  // namespace
