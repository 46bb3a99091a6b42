// The guard on POSIX systems: the probe runs in a forked child that writes
// its frames to a pipe as it produces them; the parent reads them until the
// child has gone, and kills it at the time limit.
//
// fork without exec: when a probe runs the task is single-threaded apart from
// the BOINC runtime's timer thread, which is not copied into the child. The
// child calls only the probe and write(2) on the pipe, and leaves with _exit,
// so it neither flushes copies of the parent's buffers nor runs its exit
// handlers; whatever lock the timer thread held at the fork is one the child
// never takes, since it uses neither stdio nor the BOINC runtime. glibc's fork
// makes malloc usable in the child.

#include "platform/guarded_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/probe_stream.h"

extern char** environ;

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Exit statuses of the child; only their difference from 0 matters.
constexpr int kProbeThrew = 2;
constexpr int kPipeBroken = 3;
constexpr int kParentGone = 4;

class PipeChannel : public ProbeChannel {
public:
    explicit PipeChannel(int fd) : fd_(fd) {}

    void send(const std::string& frame) override { put(frame_bytes(frame)); }
    // The end mark tells a probe that returned from one that died anywhere.
    void finish() { put(end_mark_bytes()); }

private:
    void put(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(kPipeBroken);
            done += static_cast<size_t>(n);
        }
    }

    int fd_;
};

// The task's environment with the probe's own variables in place of any of
// the same name.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const ProbeEnvironment& own) {
        if (own.empty()) return;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            const size_t name = equals == nullptr ? std::strlen(*entry) : static_cast<size_t>(equals - *entry);
            bool replaced = false;
            for (const auto& variable : own) {
                if (variable.first.size() == name && variable.first.compare(0, name, *entry, name) == 0) replaced = true;
            }
            if (!replaced) entries_.emplace_back(*entry);
        }
        for (const auto& [name, value] : own) entries_.push_back(name + "=" + value);
        for (std::string& entry : entries_) pointers_.push_back(&entry[0]);
        pointers_.push_back(nullptr);
    }
    // Null when the task's own environment serves.
    char** get() { return pointers_.empty() ? nullptr : pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

[[noreturn]] void run_child(int fd, pid_t parent, Probe probe, const std::string& argument, char** environment) {
#if defined(__linux__)
    // A task killed by its client must not leave a hung probe behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (::getppid() != parent) ::_exit(kParentGone);

    // The parent's handlers (the BOINC runtime's, a sanitizer's) must not
    // turn a fault into anything but the child's death; its timer signal
    // has no business here.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGVTALRM, SIGPROF, SIGTERM, SIGINT,
                       SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGCHLD}) {
        ::sigaction(signal, &fallback, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A crashing vendor library must not leave a core file in the slot.
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (environment != nullptr) environ = environment;

    PipeChannel channel(fd);
    try {
        probe(argument, channel);
    } catch (...) {
        ::_exit(kProbeThrew);
    }
    channel.finish();
    ::_exit(0);
}

// Reads what is there; false at the end of the pipe or on an error.
bool read_available(int fd, FrameDecoder& reader) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            reader.take(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

// The child, reaped exactly once whatever way the parent leaves.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (!reaped_) stop();
    }

    bool reaped() const { return reaped_; }

    // True once the child has ended and been reaped.
    bool poll_exit() {
        if (reaped_) return true;
        int status;
        pid_t got = ::waitpid(pid_, &status, WNOHANG);
        // ECHILD: SIGCHLD is ignored and the system reaped it already.
        if (got == pid_ || (got < 0 && errno == ECHILD)) reaped_ = true;
        return reaped_;
    }

    // Kills the child and waits a little for it; a child stuck in the
    // kernel (a hung driver call) is left behind rather than waited for.
    void stop() {
        ::kill(pid_, SIGKILL);
        for (int i = 0; i < 200 && !poll_exit(); ++i) ::usleep(10000);
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

// The parent's end of the pipe, closed whatever way the parent leaves.
struct ReadEnd {
    int fd = -1;
    ~ReadEnd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

ProbeEnd run_guarded_probe(Probe probe, const std::string& argument,
                           const std::function<void(const std::string&)>& receive, milliseconds time_limit,
                           const ProbeEnvironment& environment) {
    ChildEnvironment child_environment(environment);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return ProbeEnd::not_run;
    // Nothing buffered in stdio may be written twice by a child that ends
    // through exit() inside a vendor library.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return ProbeEnd::not_run;
    }
    if (pid == 0) {
        ::close(fds[0]);
        run_child(fds[1], parent, probe, argument, child_environment.get());
    }
    ::close(fds[1]);
    ReadEnd pipe;
    pipe.fd = fds[0];
    ::fcntl(pipe.fd, F_SETFL, ::fcntl(pipe.fd, F_GETFL) | O_NONBLOCK);

    Child child(pid);
    FrameDecoder reader(receive);
    const steady_clock::time_point deadline = steady_clock::now() + time_limit;
    bool overran = false;
    // Read until the child is gone, not merely until the pipe closes: a
    // helper process the library started may hold the pipe open.
    while (!child.poll_exit()) {
        steady_clock::time_point now = steady_clock::now();
        if (now >= deadline) {
            child.stop();
            overran = true;
            break;
        }
        int wait = static_cast<int>(
            std::min<int64_t>(50, std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1));
        if (pipe.fd >= 0) {
            pollfd ready = {pipe.fd, POLLIN, 0};
            if (::poll(&ready, 1, wait) > 0 && !read_available(pipe.fd, reader)) pipe.close();
        } else {
            ::usleep(static_cast<useconds_t>(wait) * 1000);
        }
    }
    if (pipe.fd >= 0) read_available(pipe.fd, reader);
    pipe.close();

    if (reader.ended()) return ProbeEnd::completed;
    return overran ? ProbeEnd::timed_out : ProbeEnd::faulted;
}

}  // namespace platform
