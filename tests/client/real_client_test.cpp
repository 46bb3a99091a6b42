// Against Debian's real BOINC client, started in a throw-away data
// directory from a client_state.xml written here: the file route and the
// rpc route name the same projects, applications, platforms and limits,
// and the requests survive the runtime's timer signal with thousands of
// results.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "client/state_source.h"
#include "support/client_xml.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "url.h"

namespace {

const char kPlatform[] = "x86_64-pc-linux-gnu";
// Results share work units, as replicated work does; it also keeps the
// library's linking of results to work units (a linear search each) cheap.
const int kWorkunitsPerProject = 150;
const int kResultsPerWorkunit = 10;
// 150 work units times 10 results give 1500 per project, so the three projects make 4500, the
// count both tests expect back from the rpc requests.
const int kResultsPerProject = kWorkunitsPerProject * kResultsPerWorkunit;

// Takes the first of the two paths that this process may execute. An empty string means neither
// can be run, and SetUp then skips the test.
std::string find_boinc() {
    for (const char* path : {"/usr/bin/boinc", "/usr/local/bin/boinc"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return std::string();
}

// The URL passes through fixed buffers, so snprintf cuts it to 255 characters before it is
// escaped. The result names both the project's directory and its account file, which therefore
// agree.
std::string escaped(const std::string& url) {
    char in[256];
    char out[256];
    std::snprintf(in, sizeof in, "%s", url.c_str());
    escape_project_url(in, out);
    return out;
}

struct Project {
    std::string url, name, app, friendly;
    int hostid;
    int version;
};

// The ampersand, apostrophes, brackets and the URL with a sub-path must come back unchanged
// through both routes. The app value goes into the XML and into file names as it stands, so keep
// it free of markup characters and slashes.
const Project kProjects[] = {
    {"http://alpha.example/", "Alpha", "alpha_app", "Alpha App", 41, 712},
    {"https://beta.example/sub/", "Beta & Co", "beta_app", "Beta's App", 42, 105},
    {"http://o'brien.example/", "O'Brien", "obrien_app", "O'Brien [test]", 43, 3},
};

// The client's own state file: what it needs to keep every entry (an
// account file per project, application files of the stated size) and to
// do nothing with them (computation and network off).
std::string client_state_file(const std::string& data_dir) {
    std::string xml =
        "<client_state>\n<user_run_request>3</user_run_request>\n<user_gpu_request>3</user_gpu_request>\n"
        "<user_network_request>3</user_network_request>\n";
    for (const Project& p : kProjects) {
        std::string dir = data_dir + "/projects/" + escaped(p.url);
        // The same string, alpha_app_712 for the first project, names the file on disk, its
        // file_info entry and the file_ref of the app version. All three must match for the
        // version to find its program.
        std::string exe = p.app + "_" + std::to_string(p.version);
        // These are exactly 10 bytes, newline included, and the nbytes entry below states that
        // size. Change the two together.
        write_file(dir + "/" + exe, "#!/bin/sh\n");
        write_file(data_dir + "/account_" + escaped(p.url) + ".xml",
                   "<account>\n<master_url>" + client_xml::escape(p.url) + "</master_url>\n<authenticator>x" +
                       "</authenticator>\n</account>\n");
        // Order matters from here on: the client assigns entries to the project that precedes
        // them, and later entries refer by name to the app, file and work unit already written.
        xml += client_xml::project({p.url, p.name, p.hostid, false});
        xml += client_xml::app({p.app, p.friendly});
        xml += "<file_info>\n<name>" + exe + "</name>\n<nbytes>10</nbytes>\n<max_nbytes>0</max_nbytes>\n"
               "<status>1</status>\n<executable/>\n</file_info>\n";
        xml += "<app_version>\n<app_name>" + p.app + "</app_name>\n<version_num>" + std::to_string(p.version) +
               "</version_num>\n<platform>" + kPlatform + "</platform>\n<avg_ncpus>1</avg_ncpus>\n"
               "<flops>1e9</flops>\n<file_ref>\n<file_name>" + exe + "</file_name>\n<main_program/>\n</file_ref>\n"
               "</app_version>\n";
        for (int i = 0; i < kWorkunitsPerProject; ++i) {
            std::string wu = p.app + "_wu_" + std::to_string(i);
            // FileAndRpcRoutesNameTheSameThings expects these four limits, and the flops of the
            // version above, as literal figures, so a change here needs the same change there.
            xml += "<workunit>\n<name>" + wu + "</name>\n<app_name>" + p.app + "</app_name>\n<version_num>" +
                   std::to_string(p.version) + "</version_num>\n<rsc_fpops_est>1e12</rsc_fpops_est>\n"
                   "<rsc_fpops_bound>1e13</rsc_fpops_bound>\n<rsc_memory_bound>1e8</rsc_memory_bound>\n"
                   "<rsc_disk_bound>1e8</rsc_disk_bound>\n</workunit>\n";
        }
        for (int i = 0; i < kWorkunitsPerProject; ++i) {
            std::string wu = p.app + "_wu_" + std::to_string(i);
            for (int r = 0; r < kResultsPerWorkunit; ++r) {
                // Names run from alpha_app_wu_0_0 to alpha_app_wu_149_9 for the first project.
                // look_up builds its result names by the same pattern.
                xml += "<result>\n<name>" + wu + "_" + std::to_string(r) + "</name>\n<wu_name>" + wu +
                       "</wu_name>\n<state>2</state>\n<version_num>" + std::to_string(p.version) +
                       "</version_num>\n<platform>" + kPlatform +
                       "</platform>\n<report_deadline>2000000000</report_deadline>\n"
                       "<received_time>1700000000</received_time>\n</result>\n";
            }
        }
    }
    return xml + "</client_state>\n";
}

// The real client, started in `data_dir` and stopped by its pid.
class RealClient {
public:
    // The parent returns as soon as it has forked, before the client can answer; waiting for that
    // is left to SetUp. A child that cannot start the program exits with 127, so it never goes on
    // to run the tests a second time.
    RealClient(const std::string& boinc, const std::string& data_dir, int port) {
        std::string log = data_dir + "/client.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            FILE* out = std::freopen(log.c_str(), "w", stdout);
            // Standard error joins standard output in client.log, which SetUp prints when the
            // client does not answer as expected.
            if (out) ::dup2(::fileno(stdout), 2);
            std::string port_text = std::to_string(port);
            ::execl(boinc.c_str(), "boinc", "--dir", data_dir.c_str(), "--gui_rpc_port", port_text.c_str(),
                    "--skip_cpu_benchmarks", "--no_gpus", "--no_info_fetch", "--suppress_net_info",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // Asks the client to end and allows it 15 seconds, then kills it and allows 5 more to collect
    // it. With no child, as after a failed fork, there is nothing to signal.
    ~RealClient() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!reaped_within(std::chrono::seconds(15))) {
            ::kill(pid_, SIGKILL);
            reaped_within(std::chrono::seconds(5));
        }
    }

    // With WNOHANG, waitpid returns 0 while the child has yet to exit, so the start-up loop can
    // stop early when the client has died.
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    bool reaped_within(std::chrono::seconds limit) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    pid_t pid_ = -1;
};

// The BOINC runtime's timer: SIGALRM every 0.1 s with a restarting handler.
class TimerSignal {
public:
    TimerSignal() {
        struct sigaction action {};
        // The handler does nothing but must exist, because the default action of SIGALRM ends the
        // process. It is installed before the timer starts for the same reason.
        action.sa_handler = [](int) {};
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
        itimerval every{{0, 100000}, {0, 100000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~TimerSignal() {
        itimerval off{};
        // Stop the timer before restoring the old handler; a tick arriving in between could
        // otherwise meet the default action and end the test program.
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }

private:
    struct sigaction previous_;
};

struct Names {
    std::string project, hostid, app, friendly, platform;
    bool operator==(const Names& o) const {
        return project == o.project && hostid == o.hostid && app == o.app && friendly == o.friendly &&
               platform == o.platform;
    }
};

// Lets gtest print both sides of a failed comparison as readable text.
std::ostream& operator<<(std::ostream& out, const Names& n) {
    return out << n.project << "|" << n.hostid << "|" << n.app << "|" << n.friendly << "|" << n.platform;
}

// Sets only what identifies the task, then lets the lookups fill in the rest from whichever route
// the session uses. It picks the last result of the work unit: index 149 of the second project
// gives beta_app_wu_149_9.
Names look_up(ClientSession& session, const Project& p, int index) {
    CurrentTask& c = session.current;
    c.result_name = p.app + "_wu_" + std::to_string(index) + "_" + std::to_string(kResultsPerWorkunit - 1);
    c.project_url = p.url;
    c.wu_name = p.app + "_wu_" + std::to_string(index);
    c.version_num = p.version;
    c.version_num_text = std::to_string(p.version);
    lookup_project_name(session);
    lookup_hostid(session);
    lookup_app_name(session);
    lookup_user_friendly_name(session);
    // The key is c.app_name, which look_up does not set itself, so the entry can only be made
    // after the lookups above have filled it.
    session.ctx.tables.Dl_app[c.app_name] = "not measured here";
    lookup_app_version(session);
    return {c.project_name, c.hostid_text, c.app_name, c.user_friendly_name, c.platform};
}

class RealClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        boinc_ = find_boinc();
        // GTEST_SKIP returns from SetUp and the test body is not run, so client_ stays null.
        if (boinc_.empty()) GTEST_SKIP() << "boinc is not installed";
        // The files must be in place before the client starts, since it reads its state file at
        // start-up.
        write_file(dir / "client_state.xml", client_state_file(dir.path()));
        write_file(dir / "gui_rpc_auth.cfg", "");
        ctx.settings.data_dir = dir.path();
        ctx.settings.rpc_port = free_port();
        client_ = std::make_unique<RealClient>(boinc_, dir.path(), ctx.settings.rpc_port);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        testing::internal::CaptureStderr();  // connection messages while it starts
        // Retries every 200 ms until the client answers, 60 seconds pass or the process ends.
        // Whichever it was, the ASSERT after the loop asks once more and decides.
        while (exchange_versions(session) < 0 && std::chrono::steady_clock::now() < deadline &&
               client_->running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(exchange_versions(session), 7) << read_file(dir / "client.log");
    }

    std::string boinc_;
    TempDir dir;
    TaskContext ctx;
    ClientSession session{ctx};
    // Declared after dir so that it is destroyed first: the client is stopped while its data
    // directory still exists.
    std::unique_ptr<RealClient> client_;
};

TEST_F(RealClientTest, FileAndRpcRoutesNameTheSameThings) {
    ASSERT_TRUE(load_client_state_file(session));
    ASSERT_EQ(session.state.source, "file");
    TaskContext rpc_ctx;
    // With no state file to be found there, this session has to fall back to the rpc route; the
    // assertion on source below confirms that it did.
    rpc_ctx.settings.data_dir = dir / "no-such-dir";
    rpc_ctx.settings.rpc_port = ctx.settings.rpc_port;
    ClientSession rpc_session(rpc_ctx);
    ASSERT_TRUE(load_client_state(rpc_session));
    ASSERT_EQ(rpc_session.state.source, "rpc");
    EXPECT_EQ(rpc_session.state.rpc_state.results.size(), 3u * kResultsPerProject);

    EXPECT_STREQ(find_result_node(session, "beta_app_wu_149_9").child_value("name"), "beta_app_wu_149_9");
    for (const Project& p : kProjects) {
        // The first and last work units, 0 and 149, cover both ends of each project's entries.
        for (int index : {0, kWorkunitsPerProject - 1}) {
            SCOPED_TRACE(p.url + " " + std::to_string(index));
            Names expected{p.name, std::to_string(p.hostid), p.app, p.friendly, kPlatform};
            EXPECT_EQ(look_up(session, p, index), expected);
            EXPECT_EQ(look_up(rpc_session, p, index), expected);
            // A work unit's limits and its version's speed, as figures.
            for (ClientSession* route : {&session, &rpc_session}) {
                StateSource& answers = route->answers();
                const WorkUnitLimits limits = answers.work_unit_limits(p.app + "_wu_" + std::to_string(index));
                // Exact comparison works for these figures: they are whole numbers below 2^53,
                // which a double holds without rounding.
                EXPECT_EQ(limits.fpops_est, 1e12);
                EXPECT_EQ(limits.fpops_bound, 1e13);
                EXPECT_EQ(limits.memory_bound, 1e8);
                EXPECT_EQ(limits.disk_bound, 1e8);
                EXPECT_EQ(answers.version_flops(p.app, p.version, std::to_string(p.version)), 1e9);
            }
        }
    }
}

TEST_F(RealClientTest, ThousandsOfResultsArriveUnderTheTimerSignal) {
    TimerSignal timer;
    // Without the signal held back, a receive the signal cuts short fails
    // the request; how often depends on how the client paces its reply.
    int unprotected_failures = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        RPC_CLIENT rpc;
        CC_STATE state;
        // A failed init counts as a failure too, and get_state is then not tried. The total is
        // only recorded and printed, not asserted.
        if (rpc.init("127.0.0.1", ctx.settings.rpc_port) != 0 || rpc.get_state(state) != 0) ++unprotected_failures;
        state.clear();
    }
    RecordProperty("unprotected_get_state_failures_of_5", unprotected_failures);
    std::printf("get_state without the signal held back failed %d times of 5\n", unprotected_failures);

    // Repeating the requests on one session also shows that each reply replaces the last: if
    // results piled up, the second round would find 9000 instead of 4500.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(get_state(session), 0);
        EXPECT_EQ(session.state.rpc_state.results.size(), 3u * kResultsPerProject);
        EXPECT_EQ(get_all_results(session), 0);
        EXPECT_EQ(session.all_results.results.size(), 3u * kResultsPerProject);
    }
}

}  // namespace
