/*
 * Starts processes, reads back what they cost, and carries the line protocol between the benchmark
 * and a task child. run_command does not start its command directly: it launches this program
 * again with "--measure", and measure_command in that small process spawns the command, reaps it
 * and prints one usage line that run_command parses. run_task_child talks to its child over two
 * pipes, answering the "ask" lines that ask_parent writes and collecting the "figure" lines from
 * report_figure until the child closes its output. Both routes rest on spawn and reap, and each
 * spawned process must be reaped once.
 */
#include "measure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace bench {

namespace {

double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

// fork + exec with the given standard streams (standard error to `log`,
// or left as it is when `log` is empty); the child never returns.
pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, int in_fd, int out_fd,
            const std::string& log) {
    // The pointers borrow the strings in `argv`, and execvp needs the closing null. The array is
    // built before the fork so that the child only has to use it.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before the chdir below, so a relative log path counts from the caller's
        // directory. O_APPEND lets several children add to one log.
        int err = log.empty() ? -1 : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in_fd >= 0) ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        if (err >= 0) ::dup2(err, 2);
        // Runs after the dup2 calls, since it closes the originals. Without it the child would
        // keep the parent's ends of the pipes too, and holding the write end of its own input it
        // would never see end of file there.
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        // _exit ends the child without running the parent's exit handlers or flushing its copied
        // stdio buffers. Status 126 means the directory could not be entered, 127 that the command
        // could not be started.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for exactly this child and takes its usage in the same call; a wait broken by a signal is
// repeated. A child killed by a signal has no exit code and gets -1.
ChildUsage reap(pid_t pid) {
    ChildUsage usage;
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    usage.cpu_seconds = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
    usage.max_rss_kib = ru.ru_maxrss;
    usage.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage;
}

}  // namespace

double thread_cpu_seconds() {
    timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

long minor_faults() {
    rusage ru{};
    ::getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_minflt;
}

long peak_rss_kib() {
    // VmHWM belongs to this program's memory since exec; getrusage's
    // maxrss would also count the parent's resident memory at fork.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        // The label is six characters long; atol skips the padding after it and stops at the unit,
        // so "VmHWM:    5120 kB" gives 5120. If the file cannot be opened the result is 0.
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
    }
    if (status != nullptr) std::fclose(status);
    return kib;
}

ChildUsage run_command(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log) {
    // Through a fresh image of this program: a process forked from it holds
    // only a few MiB, so wait4's peak is the command's own, not ours.
    std::vector<std::string> launch{std::filesystem::read_symlink("/proc/self/exe").string(), "--measure"};
    launch.insert(launch.end(), argv.begin(), argv.end());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    // The working directory and the error log are set on the launcher, and the command inherits
    // both from it.
    pid_t pid = spawn(launch, cwd, -1, out[1], log);
    ::close(out[1]);
    ChildUsage usage;
    std::FILE* from = ::fdopen(out[0], "r");
    double cpu = 0.0;
    long rss = 0;
    int status = -1;
    // If the launcher dies before printing its line, fewer than three values are read and the
    // defaults stay: zero cost and exit status -1.
    if (std::fscanf(from, "usage %lf %ld %d", &cpu, &rss, &status) == 3) {
        usage.cpu_seconds = cpu;
        usage.max_rss_kib = rss;
        usage.exit_status = status;
    }
    std::fclose(from);
    // Only collects the launcher so that it does not stay a zombie. Its own usage is dropped, as
    // the command's figures came through the pipe.
    reap(pid);
    return usage;
}

int measure_command(int argc, char** argv) {
    std::vector<std::string> command(argv, argv + argc);
    int null_fd = ::open("/dev/null", O_WRONLY);
    // The command's output goes to /dev/null so that the usage line below is the only text
    // run_command finds in the pipe.
    pid_t pid = spawn(command, std::string(), -1, null_fd, std::string());  // standard error stays ours
    ::close(null_fd);
    ChildUsage usage = reap(pid);
    std::printf("usage %.9f %ld %d\n", usage.cpu_seconds, usage.max_rss_kib, usage.exit_status);
    return 0;
}

ChildUsage run_task_child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log,
                          const std::function<void(const std::string&)>& serve) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = spawn(argv, cwd, to_child[0], from_child[1], log);
    ::close(to_child[0]);
    ::close(from_child[1]);

    std::map<std::string, double> figures;
    std::FILE* from = ::fdopen(from_child[0], "r");
    char line[4096];
    // Ends when the child's side of the pipe is closed. That works only because the parent has
    // closed its own copy of the write end above.
    while (std::fgets(line, sizeof line, from) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.compare(0, 4, "ask ") == 0) {
            // The child is blocked in ask_parent while this runs, so the change is complete before
            // it goes on, and the work is charged to the parent's CPU time.
            serve(text.substr(4));
            if (::write(to_child[1], "ok\n", 3) != 3) break;
        } else if (text.compare(0, 7, "figure ") == 0) {
            // The name starts after the seven characters of "figure ": in "figure steady 0.0123"
            // the next blank is at 13, giving "steady" and 0.0123. A name reported twice keeps its
            // last value.
            size_t space = text.find(' ', 7);
            if (space != std::string::npos) figures[text.substr(7, space - 7)] = std::atof(text.c_str() + space + 1);
        }
    }
    std::fclose(from);
    ::close(to_child[1]);
    ChildUsage usage = reap(pid);
    usage.figures = figures;
    return usage;
}

void ask_parent(const std::string& request) {
    std::printf("ask %s\n", request.c_str());
    // Standard output is a pipe here and therefore fully buffered. Without the flush the request
    // would stay in the child while both sides waited for each other.
    std::fflush(stdout);
    char answer[16];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr || std::strcmp(answer, "ok\n") != 0) {
        std::fprintf(stderr, "bench: parent went away\n");
        std::exit(3);
    }
}

void report_figure(const std::string& name, double value) {
    std::printf("figure %s %.9g\n", name.c_str(), value);
    std::fflush(stdout);
}

// Takes its list by value, so the sort leaves the caller's list as it was. An even count averages
// the middle two: 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double least(const std::vector<double>& values) {
    // An empty list gives 0.0, because min_element would return the end iterator, which must not
    // be read.
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

}  // namespace bench
