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

struct ProbeRun {
    ProbeEnd end;
    Frames frames;
};

ProbeRun run(const std::function<void(platform::ProbeChannel&)>& probe,
        std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    ProbeRun result;
    result.end = platform::run_guarded_probe(
        probe, [&](const std::string& frame) { result.frames.push_back(frame); }, limit);
    return result;
}

TEST(GuardedProbe, FramesArriveWholeAndInOrder) {
    std::string big(200000, 'x');  // more than a pipe holds at once
    ProbeRun r = run([&](platform::ProbeChannel& channel) {
        channel.send("one");
        channel.send(std::string("\0two", 4));
        channel.send("");
        channel.send(big);
    });
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_EQ(r.frames, (Frames{"one", std::string("\0two", 4), "", big}));
}

TEST(GuardedProbe, FaultsKeepWhatWasSentBefore) {
    const std::pair<const char*, std::function<void()>> faults[] = {
        {"segv", [] { raise(SIGSEGV); }},
        {"bus", [] { raise(SIGBUS); }},
        {"fpe", [] { raise(SIGFPE); }},
        {"ill", [] { raise(SIGILL); }},
        {"abort", [] { std::abort(); }},
        {"throw", [] { throw std::runtime_error("vendor"); }},
        {"exit", [] { std::exit(0); }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.first);
        ProbeRun r = run([&](platform::ProbeChannel& channel) {
            channel.send("before");
            fault.second();
            channel.send("after");
        });
        EXPECT_EQ(r.end, ProbeEnd::faulted);
        EXPECT_EQ(r.frames, Frames{"before"});
    }
}

TEST(GuardedProbe, HangIsStoppedAtTheLimit) {
    ProbeRun r = run(
        [](platform::ProbeChannel& channel) {
            channel.send("before");
            for (;;) pause();
        },
        std::chrono::milliseconds(200));
    EXPECT_EQ(r.end, ProbeEnd::timed_out);
    EXPECT_EQ(r.frames, Frames{"before"});
}

TEST(GuardedProbe, HelperProcessHoldingThePipeDoesNotHoldTheCaller) {
    // A library that starts a long-lived helper, which inherits the pipe;
    // the probe itself returns at once.
    auto started = std::chrono::steady_clock::now();
    ProbeRun r = run([](platform::ProbeChannel& channel) {
        pid_t helper = fork();
        if (helper == 0) {
            int null = open("/dev/null", O_RDWR);
            for (int fd : {0, 1, 2}) dup2(null, fd);
            sleep(60);
            _exit(0);
        }
        channel.send(std::to_string(helper));
    });
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.frames.size(), 1u);
    kill(std::stoi(r.frames[0]), SIGKILL);
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_LT(waited, std::chrono::seconds(30));  // not the helper's lifetime
}

TEST(GuardedProbe, ProbeLeavesNothingInTheCaller) {
    static int touched = 0;
    ProbeRun r = run([](platform::ProbeChannel&) { touched = 1; });
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_EQ(touched, 0);
}

}  // namespace
