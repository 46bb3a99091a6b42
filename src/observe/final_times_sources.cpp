#include "observe/final_times_sources.h"

#include <cstdlib>
#include <vector>

#include "storage/data_dir.h"

namespace {

constexpr double kClockSlackSeconds = 24 * 3600.0;

// The project name of a descriptor "model;project;app|name;platform;plan",
// counted from the end: a processor model may hold a ";".
std::string project_of(const std::string& descriptor) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = descriptor.find(';', start)) != std::string::npos; start = end + 1)
        fields.push_back(descriptor.substr(start, end - start));
    fields.push_back(descriptor.substr(start));
    return fields.size() < 5 ? std::string() : fields[fields.size() - 4];
}

}  // namespace

std::string job_log_of(const Tables& tables, const std::string& data_dir, const std::string& name) {
    auto dir = tables.Dir.find(name);
    if (dir != tables.Dir.end()) return job_log_path_of(dir->second);
    auto result = tables.Result.find(name);
    if (result == tables.Result.end()) return std::string();
    const std::string project = project_of(result->second);
    if (project.empty()) return std::string();
    for (const auto& known : tables.Project) {
        if (known.second == project) return job_log_path_of(project_dir_of(data_dir, known.first));
    }
    return std::string();
}

double earliest_end(const Tables& tables, const std::function<bool(const std::string&)>& sought) {
    double earliest = -1.0;
    for (const auto& result : tables.Result) {
        if (sought && !sought(result.first)) continue;
        auto delai = tables.Delai.find(result.first);
        const double received = delai == tables.Delai.end() ? 0.0 : std::atof(delai->second.c_str());
        if (earliest < 0.0 || received < earliest) earliest = received;
    }
    return earliest > kClockSlackSeconds ? earliest - kClockSlackSeconds : 0.0;
}
