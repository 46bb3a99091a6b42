/*
 * Forks taskscope-report or PostgreSQL's programs as children that append their output to a log
 * file, and reduces each wait status to one number. run_report waits and returns the log's text,
 * while start_report returns at once and leaves its pid to be reaped by wait_report. PgServer's
 * constructor makes the data directory and starts the server; start() can then follow stop() or
 * kill_now() on the same data, port and URL. A positive pid_ marks a server still to be reaped.
 */
#include "report_support.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <libpq-fe.h>

#include "db/store.h"
#include "support/free_port.h"
#include "support/temp_dir.h"

namespace {

// The child never returns from here: it becomes the program or leaves with 126 (user not changed)
// or 127 (not executed), so the caller sees a failed setup as an exit status.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log, long file_size_limit,
            const passwd* as_user = nullptr) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // O_APPEND lets several ingests started on one log add to it without overwriting each other.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    // An ignored signal and a resource limit both outlast execv, so they hold for the program run.
    if (file_size_limit > 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
        rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The server's user may not enter the test's working directory.
    if (as_user && (chdir("/") != 0 || setgid(as_user->pw_gid) != 0 || setuid(as_user->pw_uid) != 0)) _exit(126);
    // A test that dies takes its server and ingests with it (set after
    // setuid, which clears it).
    prctl(PR_SET_PDEATHSIG, SIGQUIT);
    setsid();  // not stopped with the test's terminal
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

int wait_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> report_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TASKSCOPE_REPORT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The greatest path as text wins, 16/bin over 15/bin. A missing directory sets ec instead of
// throwing, and the result is empty.
std::string postgres_bin() {
    std::string best;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        std::string bin = entry.path().string() + "/bin";
        if (access((bin + "/initdb").c_str(), X_OK) == 0 && bin > best) best = bin;
    }
    return best;
}

}  // namespace

RunOutcome run_report(const std::vector<std::string>& args, long file_size_limit) {
    TempDir scratch;
    std::string log = scratch / "log";
    RunOutcome out;
    out.status = wait_status(spawn(report_argv(args), log, file_size_limit));
    out.output = read_file(log);
    return out;
}

pid_t start_report(const std::vector<std::string>& args, const std::string& log) {
    return spawn(report_argv(args), log, 0);
}

int wait_report(pid_t pid) { return wait_status(pid); }

PgServer::PgServer() {
    bin_ = postgres_bin();
    if (bin_.empty()) {
        unavailable_ = "PostgreSQL server binaries not found under /usr/lib/postgresql (scripts/install-deps.sh)";
        return;
    }
    // mkdtemp writes the name into this array, so it can't be a string literal.
    char pattern[] = "/tmp/taskscope-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        unavailable_ = "mkdtemp failed";
        return;
    }
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    if (nobody) chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid);
    int status = wait_status(spawn({bin_ + "/initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "postgres",
                                    "--no-sync", "-E", "UTF8", "--no-locale"},
                                   dir_ + "/initdb.log", 0, nobody));
    if (status != 0) {
        unavailable_ = "initdb failed: " + read_file(dir_ + "/initdb.log");
        return;
    }
    port_ = free_port();
    // libpq takes a host beginning with a slash as the socket's directory. The query part is
    // already open, so callers add options with "&".
    url_ = "postgresql://postgres@/postgres?host=" + dir_ + "&port=" + std::to_string(port_);
    if (!start()) unavailable_ = "PostgreSQL did not start: " + read_file(dir_ + "/server.log");
}

bool PgServer::start() {
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    // Empty listen_addresses turns TCP off. Without fsync, commits still outlive a killed server,
    // since the kernel holds the written pages.
    pid_ = spawn({bin_ + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-k", dir_, "-c",
                  "listen_addresses=", "-c", "fsync=off", "-c", "full_page_writes=off"},
                 dir_ + "/server.log", 0, nobody);
    const std::string conninfo = url_ + "&connect_timeout=2";
    // Sleeps at most 300 times 50 ms, 15 seconds, and stops early once waitpid has reaped a server
    // that exited.
    for (int i = 0; i < 300; ++i) {
        if (PQping(conninfo.c_str()) == PQPING_OK) return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid_ = -1;
    return false;
}

void PgServer::stop() {
    if (pid_ <= 0) return;
    // SIGINT ends open sessions, where SIGTERM would wait for them.
    kill(pid_, SIGINT);
    wait_status(pid_);
    pid_ = -1;
}

void PgServer::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    wait_status(pid_);
    pid_ = -1;
    // Its backends notice the postmaster is gone and leave; the shared
    // memory they hold keeps a new postmaster out until they have.
    for (int i = 0; i < 100 && access((dir_ + "/data/postmaster.pid").c_str(), F_OK) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PgServer::~PgServer() {
    stop();
    if (!dir_.empty()) {
        // With ec a failed removal doesn't throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}
