// The guard around a probe on Windows, where the probe runs in a new start
// of this program: frames arrive in order, and a probe that faults in any
// of the ways Windows has, throws, exits or hangs ends as such with its
// earlier frames kept.
#include "platform/guarded_probe.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::ProbeEnd;
using Frames = std::vector<std::string>;

struct ProbeRun {
    ProbeEnd end;
    Frames frames;
};

ProbeRun run(platform::Probe probe, const std::string& argument = std::string(),
             std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    ProbeRun result;
    result.end = platform::run_guarded_probe(
        probe, argument, [&](const std::string& frame) { result.frames.push_back(frame); }, limit);
    return result;
}

TEST(GuardedProbeWin32, FramesArriveWholeAndInOrder) {
    // The argument reaches the probe whatever its bytes; the last frame is
    // more than the pipe holds at once.
    const char raw[] = "a \"quoted\" \\ argument\0with nul\xff";
    const std::string argument(raw, sizeof raw - 1);
    ProbeRun r = run(
        [](const std::string& argument, platform::ProbeChannel& channel) {
            channel.send(argument);
            channel.send(std::string("\0two", 4));
            channel.send("");
            channel.send(std::string(200000, 'x'));
        },
        argument);
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_EQ(r.frames, (Frames{argument, std::string("\0two", 4), "", std::string(200000, 'x')}));
}

// Deeper than any stack, unless something stops it.
int recurse(volatile int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return recurse(depth + 1) + frame[0];
}

void fault_probe(const std::string& fault, platform::ProbeChannel& channel) {
    channel.send("before");
    if (fault == "access violation") {
        volatile uintptr_t nowhere = 8;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    }
    if (fault == "illegal instruction") __builtin_trap();
    if (fault == "division by zero") {
        volatile int zero = 0;
        volatile int quotient = 7 / zero;  // 1 / x is computed without dividing
        (void)quotient;
    }
    if (fault == "in-page error") RaiseException(EXCEPTION_IN_PAGE_ERROR, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // What a library built with Visual C++ raises for its C++ exceptions.
    if (fault == "foreign exception") RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    if (fault == "stack overflow") recurse(0);
    if (fault == "abort") std::abort();
    if (fault == "throw") throw std::runtime_error("vendor");
    if (fault == "exit") std::exit(0);
    if (fault == "exit process") ExitProcess(0);
    channel.send("after");
}

TEST(GuardedProbeWin32, FaultsKeepWhatWasSentBefore) {
    for (const char* fault : {"access violation", "illegal instruction", "division by zero", "in-page error",
                              "foreign exception", "stack overflow", "abort", "throw", "exit", "exit process"}) {
        SCOPED_TRACE(fault);
        ProbeRun r = run(fault_probe, fault);
        EXPECT_EQ(r.end, ProbeEnd::faulted);
        EXPECT_EQ(r.frames, Frames{"before"});
    }
}

TEST(GuardedProbeWin32, HangIsStoppedAtTheLimit) {
    ProbeRun r = run(
        [](const std::string&, platform::ProbeChannel& channel) {
            channel.send("before");
            for (;;) Sleep(INFINITE);
        },
        "", std::chrono::milliseconds(2000));
    EXPECT_EQ(r.end, ProbeEnd::timed_out);
    EXPECT_EQ(r.frames, Frames{"before"});
}

// A library that starts a helper, which inherits what the probe's process
// holds and stays; the probe itself returns at once. The helper is this
// program, started suspended so it holds its handles and does nothing.
void start_helper(const std::string&, platform::ProbeChannel& channel) {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION helper = {};
    if (!CreateProcessA(program, nullptr, nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &helper)) {
        return;
    }
    channel.send(std::to_string(helper.dwProcessId));
}

void end_helper(const std::string& pid) {
    HANDLE helper = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(pid));
    ASSERT_NE(helper, nullptr);
    TerminateProcess(helper, 0);
    WaitForSingleObject(helper, 5000);
    CloseHandle(helper);
}

TEST(GuardedProbeWin32, HelperProcessHoldingThePipeDoesNotHoldTheCaller) {
    ProbeRun r = run(start_helper);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.end, ProbeEnd::completed);
    // Not ended with the probe either.
    HANDLE helper = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(r.frames[0]));
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(WaitForSingleObject(helper, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(helper);
    end_helper(r.frames[0]);
}

TEST(GuardedProbeWin32, ProbeInheritsNothingTheCallerHoldsOpen) {
    // An inheritable handle of the caller's, as the C runtime's files are:
    // had the probe's process inherited it, the helper would hold it too
    // and the pipe would not break when the caller closes its end.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    ProbeRun r = run(start_helper);
    ASSERT_EQ(r.frames.size(), 1u);
    CloseHandle(write_end);
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(read_end);
    end_helper(r.frames[0]);
}

TEST(GuardedProbeWin32, ProbeLeavesNothingInTheCaller) {
    static int touched = 0;
    ProbeRun r = run([](const std::string&, platform::ProbeChannel&) {
        touched = 1;
        LoadLibraryA("msi.dll");
    });
    EXPECT_EQ(r.end, ProbeEnd::completed);
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(GetModuleHandleA("msi.dll"), nullptr);
}

TEST(GuardedProbeWin32, OnlyCodeOfThisProgramRunsAsAProbe) {
    // A function of a library: no new start of the program can find it.
    void* sleep = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep"));
    auto elsewhere = reinterpret_cast<platform::Probe>(sleep);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(run(elsewhere).end, ProbeEnd::not_run);

    // A start of the program that asks for something outside its code
    // runs nothing, tests included, and ends at once.
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string command = std::string("\"") + program + "\" --taskscope-guarded-probe 0 0 \"\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &started));
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    EXPECT_NE(code, 0u);
    TerminateProcess(started.hProcess, 0);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
}

}  // namespace
