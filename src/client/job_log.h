// The client's job log of a project (job_log_<project>.txt in the data
// directory): one line per task whose process ended without error, written
// when it ended and kept for good, across client restarts. Read from its end
// backwards and only as far back as asked, since a host's log grows for
// years. Read-only; a missing or unreadable file reads as empty.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

// The job log the client keeps for the project at `master_url` in the data
// directory: DATA/job_log_NAME.txt, NAME the project's file name
// (storage/data_dir.h); empty when that name is not a plain file name.
std::string job_log_path(const std::string& data_dir, const std::string& master_url);

// One line's figures. The times are "%f" texts, as client_state.xml has them.
struct JobLogTimes {
    double logged_at = 0.0;  // when the task's process ended, seconds since the epoch
    std::string cpu;         // "ct": final CPU time
    std::string elapsed;     // "et": final elapsed time
    int exit_status = 0;     // "es"
};

// Parses "TIME ue EST ct CPU fe FPOPS nm NAME et ELAPSED es STATUS". False for
// a line that lacks the time, the name, a time or the exit status, or whose
// numbers do not read whole (a line cut short by a crash, say).
bool parse_job_log_line(std::string_view line, std::string& name, JobLogTimes& times);

// Result name -> its latest line, for the lines logged at `oldest` (seconds
// since the epoch) or later: reading stops at the first whole line, going
// back from the end, logged before it. Lines that do not parse, and lines
// longer than a line of the client's can be, are passed over.
std::unordered_map<std::string, JobLogTimes> read_job_log(const std::string& path, double oldest);
