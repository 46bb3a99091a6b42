// What the client keeps of the results it let go, asked the way a host
// with thousands of results and years of job log can bear: each source at
// most once a pass, and only when a result needs it.
#include "client/kept_final_times.h"

#include <gtest/gtest.h>

#include "support/fake_client.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

class KeptFinalTimesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.settings.rpc_port = client.port();
        ctx.clock = &clock;
        session.reply_timeout_ms = 300;
        log = dir / "job_log_p.txt";
    }

    KeptTimes find(KeptFinalTimes& kept, const std::string& name, std::string& cpu) {
        std::string elapsed;
        return kept.find(name, log, cpu, elapsed);
    }

    TempDir dir;
    std::string log;
    FakeClock clock;
    FakeClient client;
    TaskContext ctx;
    ClientSession session{ctx};
};

TEST_F(KeptFinalTimesTest, EachSourceIsReadOncePerPass) {
    client.set_reply("get_old_results", client_xml::old_results({{"recent_0", "http://p/", 0, 1.5, 2}}));
    write_file(log, "1700000100 ue 1 ct 7 fe 1 nm logged_0 et 8 es 0\n");
    int oldest_asked = 0;
    KeptFinalTimes kept(session, [&] {
        ++oldest_asked;
        return 1700000000.0;
    });

    std::string cpu;
    EXPECT_EQ(find(kept, "recent_0", cpu), KeptTimes::recent);
    EXPECT_EQ(cpu, "1.500000");
    EXPECT_EQ(oldest_asked, 0);  // the job log was not needed
    EXPECT_EQ(find(kept, "logged_0", cpu), KeptTimes::job_log);
    EXPECT_EQ(cpu, "7.000000");
    // Written after the pass read it: seen by the next pass only.
    write_file(log, "1700000200 ue 1 ct 9 fe 1 nm later_0 et 9 es 0\n");
    EXPECT_EQ(find(kept, "later_0", cpu), KeptTimes::unknown);
    EXPECT_EQ(find(kept, "nowhere_0", cpu), KeptTimes::unknown);

    EXPECT_EQ(client.requests(), std::vector<std::string>{"get_old_results"});
    EXPECT_EQ(oldest_asked, 1);

    KeptFinalTimes next(session, nullptr);
    EXPECT_EQ(find(next, "later_0", cpu), KeptTimes::job_log);
}

TEST_F(KeptFinalTimesTest, AnUnreachableClientLeavesTheJobLogAndSpacesTheNextRequest) {
    write_file(log, "1700000100 ue 1 ct 7 fe 1 nm logged_0 et 8 es 0\n");
    client.set_mode(FakeClient::Mode::refuse);
    KeptFinalTimes kept(session, nullptr);

    testing::internal::CaptureStderr();
    std::string cpu;
    EXPECT_EQ(find(kept, "logged_0", cpu), KeptTimes::job_log);
    EXPECT_EQ(find(kept, "other_0", cpu), KeptTimes::unknown);
    const std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_NE(messages.find(" can't connect to localhost\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find(" Erreur reception old_results\n"), std::string::npos) << messages;
    EXPECT_EQ(ctx.counters.last_failed_request, clock.now());
    EXPECT_TRUE(clock.sleeps.empty());  // asked once, so no wait yet

    // The next request within 31 seconds waits out the rest.
    clock.advance(10);
    client.set_mode(FakeClient::Mode::answer);
    KeptFinalTimes next(session, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(find(next, "logged_0", cpu), KeptTimes::job_log);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(clock.sleeps, std::vector<int64_t>{21000});
    EXPECT_EQ(ctx.counters.last_failed_request, 0);
}

}  // namespace
