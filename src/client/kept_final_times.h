// A finished result's final times once the client has let it go: after the
// project acknowledged the result the client deletes it from its state, and
// keeps its times only in the list of results reported in the last hour
// (get_old_results, lost when the client restarts) and in the project's job
// log (every task whose process ended without error, kept for good). Asked
// in that order. One KeptFinalTimes serves one finish sweep or one output
// watch pass: the list is asked for at most once, each job log read at
// most once, and only when a result needs them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "client/client_session.h"
#include "client/job_log.h"
#include "client/state_source.h"

enum class KeptTimes {
    recent,   // times filled in from the recent results
    job_log,  // times filled in from the job log
    errored,  // the client kept the result as ended with an error: no times
    unknown,  // neither source knows the result
};

class KeptFinalTimes {
public:
    // `oldest` gives the earliest time, in seconds since the epoch, at which
    // any result this pass may seek can have ended: job logs are read back
    // that far. Called once, when the first job log is read.
    KeptFinalTimes(ClientSession& session, std::function<double()> oldest)
        : session_(session), oldest_(std::move(oldest)) {}

    // The times of `name` as "%f" texts. `job_log` is the path of its
    // project's job log, empty when unknown.
    KeptTimes find(const std::string& name, const std::string& job_log, std::string& cpu, std::string& elapsed);
    // How the recent results say `name` ended, with no state (they hold
    // none); absent when they do not list it.
    std::optional<ResultEnd> recent_end(const std::string& name);

private:
    struct Recent {
        int exit_status = 0;
        double cpu = 0.0;
        double elapsed = 0.0;
    };

    void ask_recent_results();

    ClientSession& session_;
    std::function<double()> oldest_;
    std::optional<double> oldest_time_;  // once the first job log is read
    bool recent_asked_ = false;
    std::unordered_map<std::string, Recent> recent_;
    std::unordered_map<std::string, std::unordered_map<std::string, JobLogTimes>> job_logs_;
};
