// The results that ended in error or were aborted: per version and exit
// status, how many, why in words, and the CPU time the hosts lost on them.
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "db/summary_sql.h"
#include "summaries.h"

namespace report_html {

// BOINC's exit statuses (lib/error_numbers.h) in words; any other is the
// application's own: on Windows a large negative one is an NTSTATUS
// (0xC0000005 an access violation), on Unix the client gives a crash's wait status (the
// signal, 128 added when it dumped core) or the exit code.
std::string exit_status_meaning(int64_t status) {
    switch (status) {
        case 0: return "no error status (result in error)";
        case 192: return "the client could not write its state file";
        case 193: return "killed by a signal";
        case 194: return "aborted by the client";
        case 195: return "a child process failed";
        case 196: return "disk limit exceeded";
        case 197: return "time limit exceeded";
        case 198: return "memory limit exceeded";
        case 199: return "the client was exiting";
        case 200: return "not started by the deadline";
        case 201: return "a GPU it needs is missing";
        case 202: return "aborted by the project";
        case 203: return "aborted by the volunteer";
        case 204: return "unknown error";
        case 205: return "out of memory";
        case 206: return "the application failed to start";
        case 207: return "no sub-tasks";
        case 208: return "a sub-task failed";
        default: break;
    }
    char buf[128];
    if (status <= -0x10000000 && status >= INT32_MIN) {
        std::snprintf(buf, sizeof buf, "crashed (Windows code 0x%08" PRIX32 ")",
                      static_cast<uint32_t>(static_cast<int32_t>(status)));
        return buf;
    }
    const int signal = static_cast<int>(status & 0x7f);
    if (status > 0 && status < 256 && signal > 0 && signal < NSIG) {
        const char* name = strsignal(signal);
        std::snprintf(buf, sizeof buf, "crashed (signal %d, %s%s) or exit code %" PRId64, signal,
                      name ? name : "unknown", status & 0x80 ? ", core dumped" : "", status);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "exit code %" PRId64, status);
    return buf;
}

ReportTable errors_table(QueryRunner& db) {
    ReportTable t;
    t.title = "Which results end in error, and why?";
    t.columns = {"project", "application", "version", "platform", "plan class", "exit status", "meaning",
                 "results", "CPU time lost (h)"};
    t.note = "Results that ended in error or were aborted, per application version and the exit status the client "
             "gave (exact counts); CPU time lost: the CPU time they ran, lost to the project.";
    const std::string sql =
        "SELECT f.project, f.app_name, f.version_num, f.platform, f.plan_class, f.exit_status, SUM(f.n), "
        "SUM(f.cpu_ms) FROM sum_failures f WHERE " + report::observed_app_sql("f") +
        " GROUP BY 1, 2, 3, 4, 5, 6 HAVING SUM(f.n) <> 0 ORDER BY 7 DESC, 1, 2, 3, 4, 5, 6";
    for (const TextRow& r : db.rows(sql)) {
        const auto status = static_cast<int64_t>(number_at(r, 5));
        const std::string project = text_at(r, 0), app = text_at(r, 1), platform = text_at(r, 3);
        t.rows.push_back({project.empty() ? "(unknown)" : project, app.empty() ? "(unknown)" : app,
                          version_text(static_cast<int64_t>(number_at(r, 2, -1))),
                          platform.empty() ? "(unknown)" : platform, text_at(r, 4), cell_integer(status),
                          exit_status_meaning(status), cell_integer(static_cast<int64_t>(number_at(r, 6))),
                          cell(number_at(r, 7) / 3600000.0)});
    }
    return t;
}

}  // namespace report_html
