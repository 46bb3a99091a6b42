// What the report's tests share: running taskscope-report as a child
// process and a throw-away PostgreSQL server (and, from database_dump.h,
// a dump of the report database).
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "database_dump.h"

struct RunOutcome {
    int status = -1;     // exit status, 128 + signal when killed
    std::string output;  // standard output and error together
};

// Runs taskscope-report with `args`; `file_size_limit` (bytes, 0: none)
// makes writes beyond it fail as on a full disk.
RunOutcome run_report(const std::vector<std::string>& args, long file_size_limit = 0);
// Starts it without waiting; returns the pid; its output goes to `log`.
pid_t start_report(const std::vector<std::string>& args, const std::string& log);
int wait_report(pid_t pid);

// A PostgreSQL server of its own in a temporary directory, on its own
// port, reached over a Unix socket. initdb refuses root, so as root the
// server runs as "nobody". Stopped by its pid when the object goes.
class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server binaries are missing or the server did not start.
    const std::string& unavailable() const { return unavailable_; }
    const std::string& url() const { return url_; }
    pid_t pid() const { return pid_; }
    bool start();        // again, after stop() or kill_now()
    void stop();         // a fast, orderly shutdown
    void kill_now();     // SIGKILL to the postmaster: the server goes away mid-work

private:
    std::string bin_, dir_, url_, unavailable_;
    int port_ = 0;
    pid_t pid_ = -1;
};
