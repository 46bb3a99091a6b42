/*
 * Works from the tables alone, without asking the client. The job log is found directly through
 * Dir or, failing that, by way of the result's descriptor and the Project table; the time bound
 * comes from one pass over Result. Neither function changes the tables.
 */
#include "observe/final_times_sources.h"

#include <cstdlib>

#include "client/job_log.h"
#include "observe/result_descriptor.h"
#include "storage/data_dir.h"

namespace {

constexpr double kClockSlackSeconds = 24 * 3600.0;

}  // namespace

std::string job_log_of(const Tables& tables, const std::string& data_dir, const std::string& name) {
    // The project directory outlives a process; the Project table, the only
    // other place the URL is kept, starts empty in each.
    auto dir = tables.Dir.find(name);
    if (dir != tables.Dir.end()) return job_log_path_of(dir->second);
    auto result = tables.Result.find(name);
    if (result == tables.Result.end()) return std::string();
    const std::optional<ResultDescriptor> descriptor = read_descriptor(result->second);
    if (!descriptor || descriptor->project_name.empty()) return std::string();
    // Project is keyed by URL, so the name is searched for among the values and the first match
    // supplies the URL.
    for (const auto& known : tables.Project) {
        if (known.second == descriptor->project_name) return job_log_path(data_dir, known.first);
    }
    return std::string();
}

double earliest_end(const Tables& tables, const std::function<bool(const std::string&)>& sought) {
    double earliest = -1.0;
    for (const auto& result : tables.Result) {
        if (sought && !sought(result.first)) continue;
        auto delai = tables.Delai.find(result.first);
        // The entry reads "received;deadline" and atof stops at the semicolon:
        // "1700000000;1700600000" gives 1700000000.
        const double received = delai == tables.Delai.end() ? 0.0 : std::atof(delai->second.c_str());
        if (earliest < 0.0 || received < earliest) earliest = received;
    }
    // An earliest time of 1700000000 gives 1699913600. With no result accepted, earliest is still
    // -1 and the answer is 0.
    return earliest > kClockSlackSeconds ? earliest - kClockSlackSeconds : 0.0;
}
