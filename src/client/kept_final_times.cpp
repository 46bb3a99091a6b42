/*
 * Finds how a result ended after the client let it go, first in the client's recent results, then
 * in the project's job log. Both are kept in memory once read, so later lookups do not repeat the
 * request or the file reading.
 */
#include "client/kept_final_times.h"

#include <vector>

#include "client/rpc_requests.h"
#include "state/number_text.h"
#include "state/request_outcome.h"

void KeptFinalTimes::ask_recent_results() {
    // Set before the request, so a failed one is not repeated at each lookup.
    recent_asked_ = true;
    std::vector<OLD_RESULT> results;
    if (!request_outcome(session_.ctx, get_old_results(session_, results), "old_results")) return;
    // A name listed twice (a result sent again after a reset) keeps its last report.
    for (const OLD_RESULT& result : results)
        recent_[result.result_name] = Recent{result.exit_status, result.cpu_time, result.elapsed_time};
}

std::optional<ResultEnd> KeptFinalTimes::recent_end(const std::string& name) {
    if (!recent_asked_) ask_recent_results();
    auto recent = recent_.find(name);
    if (recent == recent_.end()) return std::nullopt;
    return ResultEnd{std::nullopt, recent->second.exit_status, recent->second.cpu, recent->second.elapsed};
}

KeptTimes KeptFinalTimes::find(const std::string& name, const std::string& job_log, std::string& cpu,
                               std::string& elapsed) {
    if (!recent_asked_) ask_recent_results();
    auto recent = recent_.find(name);
    if (recent != recent_.end()) {
        // An error here settles the matter: the job log is not searched and the caller's texts
        // stay untouched.
        if (recent->second.exit_status != 0) return KeptTimes::errored;
        cpu = time_text(recent->second.cpu);
        elapsed = time_text(recent->second.elapsed);
        return KeptTimes::recent;
    }

    if (job_log.empty()) return KeptTimes::unknown;
    auto log = job_logs_.find(job_log);
    if (log == job_logs_.end()) {
        // Worked out once and used for each log; without a function, 0.0 lets the whole log be
        // read.
        if (!oldest_time_) oldest_time_ = oldest_ ? oldest_() : 0.0;
        log = job_logs_.emplace(job_log, read_job_log(job_log, *oldest_time_)).first;
    }
    auto line = log->second.find(name);
    if (line == log->second.end()) return KeptTimes::unknown;
    if (line->second.exit_status != 0) return KeptTimes::errored;
    cpu = line->second.cpu;
    elapsed = line->second.elapsed;
    return KeptTimes::job_log;
}
