// The guard around a probe: frames arrive in order, and a probe that
// crashes, throws, exits or hangs ends as such with its earlier frames kept.
#include "platform/guarded_probe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using platform::ProbeEnd;
using Frames = std::vector<std::string>;

// Each test hands run() a probe, a plain function or a lambda without captures, and run() passes
// it to platform::run_guarded_probe and collects the reported end and the received frames in a
// ProbeRun. The test then compares both with what it expects. What the probe does to variables
// stays on its side, so anything a test has to learn from it must come back through channel.send,
// and the expectations sit outside the probe.
struct ProbeRun {
    ProbeEnd end;
    Frames frames;
};

ProbeRun run(platform::Probe probe, const std::string& argument = std::string(),
             std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
             const platform::ProbeEnvironment& environment = {}) {
    ProbeRun result;
    result.end = platform::run_guarded_probe(
        probe, argument, [&](const std::string& frame) { result.frames.push_back(frame); }, limit, environment);
    return result;
}

TEST(GuardedProbe, FramesArriveWholeAndInOrder) {
    // The argument reaches the probe; the last frame is more than a pipe holds at once.
    ProbeRun r = run(
        [](const std::string& argument, platform::ProbeChannel& channel) {
            channel.send("one");
            // The length is given because the text starts with a NUL; built from the pointer
            // alone, the string would be empty.
            channel.send(std::string("\0two", 4));
            channel.send("");
            channel.send(std::string(200000, argument[0]));
        },
        "x");
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_EQ(r.frames, (Frames{"one", std::string("\0two", 4), "", std::string(200000, 'x')}));
}

TEST(GuardedProbe, ProbeSeesItsOwnVariablesOverTheTasks) {
    ::setenv("TS_PROBE_KEPT", "task", 1);
    ::setenv("TS_PROBE_REPLACED", "task", 1);
    ProbeRun r = run(
        [](const std::string&, platform::ProbeChannel& channel) {
            // One name set only by the task, one set by both and one set only for the probe, so
            // inheriting, overriding and adding are each checked.
            for (const char* name : {"TS_PROBE_KEPT", "TS_PROBE_REPLACED", "TS_PROBE_ADDED"}) {
                const char* value = std::getenv(name);
                channel.send(std::string(name) + "=" + (value != nullptr ? value : "(none)"));
            }
        },
        "", std::chrono::milliseconds(5000), {{"TS_PROBE_REPLACED", "probe"}, {"TS_PROBE_ADDED", "probe"}});
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_EQ(r.frames, (Frames{"TS_PROBE_KEPT=task", "TS_PROBE_REPLACED=probe", "TS_PROBE_ADDED=probe"}));
    EXPECT_STREQ(std::getenv("TS_PROBE_REPLACED"), "task");  // the task's own stays as it was
    ::unsetenv("TS_PROBE_KEPT");
    ::unsetenv("TS_PROBE_REPLACED");
}

// Sends "after" only when no fault ended the probe, so a fault that failed to strike shows up as a
// second frame.
void fault_probe(const std::string& fault, platform::ProbeChannel& channel) {
    channel.send("before");
    if (fault == "segv") raise(SIGSEGV);
    if (fault == "bus") raise(SIGBUS);
    if (fault == "fpe") raise(SIGFPE);
    if (fault == "ill") raise(SIGILL);
    if (fault == "abort") std::abort();
    if (fault == "throw") throw std::runtime_error("vendor");
    // Exit status 0 still has to count as faulted, since the probe never returned.
    if (fault == "exit") std::exit(0);
    channel.send("after");
}

TEST(GuardedProbe, FaultsKeepWhatWasSentBefore) {
    for (const char* fault : {"segv", "bus", "fpe", "ill", "abort", "throw", "exit"}) {
        SCOPED_TRACE(fault);
        ProbeRun r = run(fault_probe, fault);
        EXPECT_EQ(r.end, ProbeEnd::faulted);
        EXPECT_EQ(r.frames, Frames{"before"});
    }
}

TEST(GuardedProbe, HangIsStoppedAtTheLimit) {
    ProbeRun r = run(
        [](const std::string&, platform::ProbeChannel& channel) {
            channel.send("before");
            // pause() returns once a signal has been handled, so the loop keeps the probe hanging.
            for (;;) pause();
        },
        "", std::chrono::milliseconds(200));
    EXPECT_EQ(r.end, ProbeEnd::timed_out);
    EXPECT_EQ(r.frames, Frames{"before"});
}

TEST(GuardedProbe, HelperProcessHoldingThePipeDoesNotHoldTheCaller) {
    // A library that starts a long-lived helper, which inherits the pipe;
    // the probe itself returns at once.
    auto started = std::chrono::steady_clock::now();
    ProbeRun r = run([](const std::string&, platform::ProbeChannel& channel) {
        pid_t helper = fork();
        if (helper == 0) {
            int null = open("/dev/null", O_RDWR);
            // Only the standard streams are replaced; the inherited pipe stays open in the helper,
            // which is the case under test.
            for (int fd : {0, 1, 2}) dup2(null, fd);
            sleep(60);
            _exit(0);
        }
        channel.send(std::to_string(helper));
    });
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.frames.size(), 1u);
    // The helper would otherwise sleep out its minute after the test.
    kill(std::stoi(r.frames[0]), SIGKILL);
    EXPECT_EQ(r.end, ProbeEnd::completed);
    // Thirty seconds lies between the run's 5-second limit and the helper's 60-second sleep.
    EXPECT_LT(waited, std::chrono::seconds(30));  // not the helper's lifetime
}

TEST(GuardedProbe, ProbeLeavesNothingInTheCaller) {
    // Static, so that the lambda can reach it without a capture.
    static int touched = 0;
    ProbeRun r = run([](const std::string&, platform::ProbeChannel&) { touched = 1; });
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_EQ(touched, 0);
}

}  // namespace
