// The fleet's processors: sum_fleet's 'cpu' rows (one per processor model
// and processor count, a long tail of models) read once and summed up
// here for the fleet section and its tables, rather than grouped by one
// query per figure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "query_runner.h"

namespace report_html {

struct CpuFleetRow {
    std::string model;           // "(unknown)" when the host did not say
    bool known_model = false;
    std::optional<int64_t> cores;
    int64_t hosts = 0;
};

std::vector<CpuFleetRow> read_cpu_fleet(QueryRunner& db);

// Models with their hosts (those summing to 0 left out), most hosts first,
// then by name.
std::vector<std::pair<std::string, int64_t>> hosts_per_model(const std::vector<CpuFleetRow>& rows);

// Hosts per processor count (unknown first), those summing to 0 left out.
std::vector<std::pair<std::optional<int64_t>, int64_t>> hosts_per_core_count(const std::vector<CpuFleetRow>& rows);

size_t known_model_count(const std::vector<CpuFleetRow>& rows);

// The `shown` models with most hosts, and the rest as one "(other models)".
std::vector<std::pair<std::string, int64_t>> top_models(const std::vector<CpuFleetRow>& rows, size_t shown);

struct ModelCores {
    std::string model;  // or "(other models)"
    std::optional<int64_t> cores;
    int64_t hosts = 0;
};
// Hosts per model and processor count, the models beyond the `shown` with
// most hosts as "(other models)"; most hosts first, then by model and count.
std::vector<ModelCores> hosts_per_model_and_cores(const std::vector<CpuFleetRow>& rows, size_t shown);

}  // namespace report_html
