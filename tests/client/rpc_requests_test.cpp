// The six requests against the substitute client: what they fill, the
// results lists against the library's own get_results, the spacing after a
// failure, the connection messages, silent clients, and the runtime's timer
// signal during a slow reply.
#include "client/rpc_requests.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/time.h>
#endif

#include <cstring>
#include <regex>

#include "support/fake_client.h"
#include "support/fake_clock.h"

namespace {

const char kPrefix[] = R"(\d\d:\d\d:\d\d \(\d+\):)";
const char kConnect[] = " can't connect to localhost";
const char kSleep[] = " Mise en veille \\(derniere requete date de moins de 30 secondes\n";

class RpcRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.settings.rpc_port = client.port();
        ctx.clock = &clock;
        session.reply_timeout_ms = 300;
    }

    static bool matches(const std::string& text, const std::string& pattern) {
        return std::regex_match(text, std::regex(pattern));
    }

    FakeClock clock;
    FakeClient client;
    TaskContext ctx;
    ClientSession session{ctx};
};

TEST_F(RpcRequestsTest, EachRequestFillsItsRecordOverItsOwnConnection) {
    client_xml::Result r;
    r.name = "r_0";
    r.wu_name = "r";
    r.project_url = "http://p.example/";
    client.set_active_results(client_xml::results({r}));
    client.set_all_results(client_xml::results({r, r, r}));
    client.set_network_suspend_reason(2);
    client.set_state({{{"http://p.example/", "P", 3}, {}, {}, {}, {}}});
    client.set_version(7);

    EXPECT_EQ(exchange_versions(session), 7);
    EXPECT_EQ(get_cc_status(session), 0);
    EXPECT_EQ(session.cc_status.network_suspend_reason, 2);
    EXPECT_EQ(get_host_info(session), 0);
    EXPECT_EQ(session.host_info.p_ncpus, 4);
    EXPECT_EQ(get_active_results(session), 0);
    EXPECT_EQ(session.active_results.results.size(), 1u);
    EXPECT_EQ(get_all_results(session), 0);
    EXPECT_EQ(session.all_results.results.size(), 3u);
    EXPECT_EQ(get_state(session), 0);
    ASSERT_EQ(session.state.rpc_state.projects.size(), 1u);
    EXPECT_EQ(session.state.rpc_state.projects[0]->project_name, "P");

    EXPECT_EQ(client.requests(), (std::vector<std::string>{"exchange_versions", "get_cc_status", "get_host_info",
                                                           "get_results", "get_results", "get_state"}));
    EXPECT_EQ(client.connections(), 6);
    EXPECT_TRUE(clock.sleeps.empty());

    // An empty active list is a success with an empty record.
    client.set_active_results("");
    EXPECT_EQ(get_active_results(session), 0);
    EXPECT_TRUE(session.active_results.results.empty());
}

// A text of the library's record as its parser wrote it: an overlong one
// is cut to size-1 bytes and left unterminated.
template <size_t N>
std::string written(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

// Every field the task reads, as the library's own get_results left it.
void expect_same_result(const ListedResult& listed, const RESULT& library) {
    EXPECT_EQ(listed.name, written(library.name));
    EXPECT_EQ(listed.wu_name, written(library.wu_name));
    EXPECT_EQ(listed.project_url, written(library.project_url));
    EXPECT_EQ(listed.plan_class, written(library.plan_class));
    EXPECT_EQ(listed.resources, written(library.resources));
    EXPECT_EQ(listed.received_time, library.received_time);
    EXPECT_EQ(listed.report_deadline, library.report_deadline);
    EXPECT_EQ(listed.elapsed_time, library.elapsed_time);
    EXPECT_EQ(listed.estimated_cpu_time_remaining, library.estimated_cpu_time_remaining);
    EXPECT_EQ(listed.current_cpu_time, library.current_cpu_time);
    EXPECT_EQ(listed.checkpoint_cpu_time, library.checkpoint_cpu_time);
    EXPECT_EQ(listed.final_cpu_time, library.final_cpu_time);
    EXPECT_EQ(listed.final_elapsed_time, library.final_elapsed_time);
    EXPECT_EQ(listed.working_set_size_smoothed, library.working_set_size_smoothed);
    EXPECT_EQ(listed.version_num, library.version_num);
    EXPECT_EQ(listed.state, library.state);
    EXPECT_EQ(listed.slot, library.slot);
    EXPECT_EQ(listed.active_task_state, library.active_task_state);
    EXPECT_EQ(listed.ready_to_report, library.ready_to_report);
    EXPECT_EQ(listed.active_task, library.active_task);
    EXPECT_EQ(listed.suspended_via_gui, library.suspended_via_gui);
    EXPECT_EQ(listed.project_suspended_via_gui, library.project_suspended_via_gui);
}

TEST_F(RpcRequestsTest, ListedResultsHoldWhatTheLibrarysGetResultsHolds) {
    client_xml::Result full;
    full.name = "r&1_0";
    full.wu_name = "r&1";
    full.project_url = "http://p.example/";
    full.version_num = 712;
    full.plan_class = "mt";
    full.report_deadline = 1700999000.5;
    full.received_time = 1699999000.25;
    full.state = 5;
    full.ready_to_report = true;
    full.final_cpu_time = 12.9;
    full.final_elapsed_time = 20.2;
    full.suspended_via_gui = true;
    full.project_suspended_via_gui = true;
    full.active_task = true;
    full.active_task_state = 9;
    full.slot = 3;
    full.checkpoint_cpu_time = 1.5;
    full.current_cpu_time = 2.75;
    full.elapsed_time = 3.125;
    full.working_set_size_smoothed = 3e9;
    full.estimated_cpu_time_remaining = 4000.5;
    full.resources = "4 CPUs + 1 NVIDIA GPU";
    // Past the library's fixed lengths: kept cut as it cuts them.
    client_xml::Result overlong = full;
    overlong.name = std::string(300, 'n');
    overlong.wu_name = std::string(300, 'w');
    overlong.project_url = "http://" + std::string(300, 'u');
    overlong.plan_class = std::string(100, 'p');
    overlong.resources = std::string(300, 'c');
    // After a full one: nothing of it may stay in the reused record.
    const std::string bare = "<result>\n<name>bare_0</name>\n</result>\n";
    const std::string reply = client_xml::results({full, overlong}) + bare + client_xml::results({full});
    client.set_all_results(reply);
    client.set_active_results(bare + client_xml::results({overlong}));

    for (bool active_only : {false, true}) {
        SCOPED_TRACE(active_only);
        client.clear_requests();
        RESULTS library;
        {
            RPC_CLIENT rpc;
            ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
            ASSERT_EQ(rpc.get_results(library, active_only), 0);
            rpc.close();
        }
        const ListedResults& listed = active_only ? session.active_results : session.all_results;
        ASSERT_EQ(active_only ? get_active_results(session) : get_all_results(session), 0);
        ASSERT_EQ(listed.results.size(), library.results.size());
        ASSERT_EQ(listed.results.size(), active_only ? 2u : 4u);
        for (size_t i = 0; i < listed.results.size(); ++i) {
            SCOPED_TRACE(i);
            expect_same_result(listed.results[i], *library.results[i]);
        }
        library.clear();

        const std::vector<std::string> texts = client.request_texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1], texts[0]);  // the substitute client matches on these bytes
    }
    // Cut where the library cuts, and the bare result has nothing of the full one.
    const ListedResult& cut = session.all_results.results[1];
    EXPECT_EQ(cut.name, std::string(255, 'n'));
    EXPECT_EQ(cut.wu_name, std::string(255, 'w'));
    EXPECT_EQ(cut.project_url, overlong.project_url.substr(0, 255));
    EXPECT_EQ(cut.plan_class, std::string(63, 'p'));
    EXPECT_EQ(cut.resources, std::string(255, 'c'));
    const ListedResult& empty = session.all_results.results[2];
    EXPECT_EQ(empty.name, "bare_0");
    EXPECT_EQ(empty.wu_name, "");
    EXPECT_EQ(empty.resources, "");
    EXPECT_FALSE(empty.active_task);
    EXPECT_EQ(empty.final_cpu_time, 0.0);

    // The byte after a cut text is whatever the record held before: never read.
    RESULT unterminated;
    std::memset(unterminated.name, 'x', sizeof unterminated.name);
    std::memset(unterminated.plan_class, 'y', sizeof unterminated.plan_class);
    EXPECT_EQ(listed_result_of(unterminated).name, std::string(255, 'x'));
    EXPECT_EQ(listed_result_of(unterminated).plan_class, std::string(63, 'y'));
}

TEST_F(RpcRequestsTest, SpacingWaitsOutThirtyOneSecondsAfterAFailure) {
    struct Case {
        int64_t seconds_since_failure;
        int64_t expected_sleep_ms;  // -1: no sleep
    };
    const Case cases[] = {{10, 21000}, {0, 31000}, {30, 1000}, {31, -1}, {45, -1}, {-1000, 31000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds_since_failure);
        clock.sleeps.clear();
        ctx.counters.last_failed_request = static_cast<int32_t>(clock.now() - c.seconds_since_failure);
        int64_t before = clock.now();
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_cc_status(session), 0);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.expected_sleep_ms < 0) {
            EXPECT_TRUE(clock.sleeps.empty());
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(clock.sleeps, std::vector<int64_t>{c.expected_sleep_ms});
            EXPECT_EQ(clock.now(), before + c.expected_sleep_ms / 1000);
            EXPECT_TRUE(matches(err, std::string(kPrefix) + kSleep)) << err;
        }
    }

    // No failure on record: no wait; exchange_versions never waits.
    clock.sleeps.clear();
    ctx.counters.last_failed_request = 0;
    EXPECT_EQ(get_state(session), 0);
    ctx.counters.last_failed_request = static_cast<int32_t>(clock.now() - 1);
    EXPECT_EQ(exchange_versions(session), 7);
    EXPECT_TRUE(clock.sleeps.empty());
}

// A clock that gives the readings it is told, the last one from then on.
class ScriptedClock : public platform::Clock {
public:
    explicit ScriptedClock(std::vector<int64_t> readings) : readings_(std::move(readings)) {}
    int64_t now() override { return readings_[std::min(next_++, readings_.size() - 1)]; }
    void sleep_ms(int64_t milliseconds) override { sleeps.push_back(milliseconds); }
    std::vector<int64_t> sleeps;

private:
    std::vector<int64_t> readings_;
    size_t next_ = 0;
};

TEST_F(RpcRequestsTest, SpacingWaitIsClampedWhenTheClockMovesBetweenReadings) {
    const int64_t t = 1700000000;
    // Failure 5 s ago; the second reading is 40 s later, or a day earlier.
    const std::pair<int64_t, int64_t> cases[] = {{t + 40, 0}, {t - 86400, 31000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first - t);
        ScriptedClock scripted({t, c.first});
        ctx.clock = &scripted;
        ctx.counters.last_failed_request = static_cast<int32_t>(t - 5);
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_host_info(session), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(scripted.sleeps, std::vector<int64_t>{c.second});
    }
}

TEST_F(RpcRequestsTest, ConnectionMessagesRunTogetherExceptGetAllResults) {
    client.set_mode(FakeClient::Mode::refuse);
    testing::internal::CaptureStderr();
    EXPECT_EQ(exchange_versions(session), -1);
    EXPECT_EQ(get_cc_status(session), -1);
    EXPECT_EQ(get_host_info(session), -1);
    EXPECT_EQ(get_active_results(session), -1);
    EXPECT_EQ(get_state(session), -1);
    EXPECT_EQ(get_all_results(session), -1);
    EXPECT_EQ(get_all_results(session), -1);
    std::string err = testing::internal::GetCapturedStderr();
    std::string once = std::string(kPrefix) + kConnect;
    EXPECT_TRUE(matches(err, "(" + once + "){5}" + once + "\n" + once + "\n")) << err;
    EXPECT_TRUE(clock.sleeps.empty());  // the wrappers never set last_failed_request
    EXPECT_EQ(ctx.counters.last_failed_request, 0);
}

TEST_F(RpcRequestsTest, SilentOrBrokenClientFailsTheRequest) {
    client.set_mode(FakeClient::Mode::silent);
    EXPECT_EQ(exchange_versions(session), -1);
    EXPECT_NE(get_cc_status(session), 0);
    client.set_mode(FakeClient::Mode::close_mid_reply);
    EXPECT_EQ(exchange_versions(session), -1);
    EXPECT_NE(get_state(session), 0);
    // The library takes an error reply as an exchange without numbers.
    client.set_reply("exchange_versions", "<error>no</error>\n");
    client.set_mode(FakeClient::Mode::answer);
    EXPECT_EQ(exchange_versions(session), 0);
}

#ifndef _WIN32  // the runtime's timer is a signal on POSIX only
// Under the BOINC runtime SIGALRM arrives ten times a second; the library
// sets a receive time-out, so a receive it interrupts is not restarted.
class TimerSignal {
public:
    TimerSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) { ++ticks; };
        action.sa_flags = SA_RESTART;  // as the runtime installs it
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
        itimerval every{{0, 100000}, {0, 100000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~TimerSignal() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    static inline volatile sig_atomic_t ticks = 0;

private:
    struct sigaction previous_;
};

TEST_F(RpcRequestsTest, SlowReplySurvivesTheRuntimesTimerSignal) {
    std::vector<client_xml::Result> many(400);
    for (size_t i = 0; i < many.size(); ++i) many[i].name = "result_" + std::to_string(i);
    client.set_all_results(client_xml::results(many));
    client.set_reply_pace(8192, 15);  // about a second for the whole reply
    session.reply_timeout_ms = 0;     // the library's own time-out, as in production

    TimerSignal timer;
    TimerSignal::ticks = 0;
    {
        // Without the signal held back the same reply fails: the test shows the fault.
        RPC_CLIENT rpc;
        ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
        RESULTS results;
        EXPECT_NE(rpc.get_results(results, false), 0);
        results.clear();
    }
    int ticks_before = TimerSignal::ticks;
    EXPECT_EQ(get_all_results(session), 0);
    EXPECT_EQ(session.all_results.results.size(), many.size());
    EXPECT_GT(ticks_before, 0);
    EXPECT_GT(TimerSignal::ticks, ticks_before);  // held back, then delivered
}
#endif

}  // namespace
