/*
 * Sums the fleet's hosts per processor model, per processor count and per both. read_cpu_fleet()
 * runs the one query, and the other functions work on the rows it returned without going back to
 * the database. Models are ranked in one place, ranked_models(), so the lists agree on which have
 * the most hosts.
 */
#include "cpu_fleet.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

namespace report_html {

namespace {

constexpr const char* kOthers = "(other models)";

bool most_hosts_first(const std::pair<std::string, int64_t>& a, const std::pair<std::string, int64_t>& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
}

std::vector<std::pair<std::string, int64_t>> ranked_models(const std::vector<CpuFleetRow>& rows) {
    std::map<std::string, int64_t> sums;
    for (const CpuFleetRow& r : rows) sums[r.model] += r.hosts;
    std::vector<std::pair<std::string, int64_t>> out(sums.begin(), sums.end());
    std::sort(out.begin(), out.end(), most_hosts_first);
    return out;
}

}  // namespace

std::vector<CpuFleetRow> read_cpu_fleet(QueryRunner& db) {
    std::vector<CpuFleetRow> out;
    // Keys are '=' and the value, or '' when unknown.
    for (const TextRow& r : db.rows("SELECT key1, key2, hosts FROM sum_fleet WHERE scope = 'cpu' AND hosts <> 0")) {
        CpuFleetRow row;
        const std::string model = text_at(r, 0), cores = text_at(r, 1);
        row.known_model = !model.empty();
        // Dropping the first character removes the '=' mark, which is what tells a stated but
        // empty name from an unknown one.
        row.model = row.known_model ? model.substr(1) : "(unknown)";
        // A key of "=16" gives 16; with an empty key cores stays nullopt, meaning unknown and not
        // 0.
        if (!cores.empty()) row.cores = std::strtoll(cores.c_str() + 1, nullptr, 10);
        row.hosts = static_cast<int64_t>(number_at(r, 2));
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<std::pair<std::string, int64_t>> hosts_per_model(const std::vector<CpuFleetRow>& rows) {
    std::vector<std::pair<std::string, int64_t>> out = ranked_models(rows);
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto& m) { return m.second == 0; }), out.end());
    return out;
}

std::vector<std::pair<std::optional<int64_t>, int64_t>> hosts_per_core_count(const std::vector<CpuFleetRow>& rows) {
    std::map<std::optional<int64_t>, int64_t> sums;  // std::nullopt sorts first
    for (const CpuFleetRow& r : rows) sums[r.cores] += r.hosts;
    std::vector<std::pair<std::optional<int64_t>, int64_t>> out;
    for (const auto& [cores, hosts] : sums)
        if (hosts != 0) out.emplace_back(cores, hosts);
    return out;
}

size_t known_model_count(const std::vector<CpuFleetRow>& rows) {
    // Goes by the flag, not the name, so that hosts without a model do not count as one called
    // (unknown).
    std::set<std::string> models;
    for (const CpuFleetRow& r : rows)
        if (r.known_model) models.insert(r.model);
    return models.size();
}

std::vector<std::pair<std::string, int64_t>> top_models(const std::vector<CpuFleetRow>& rows, size_t shown) {
    std::vector<std::pair<std::string, int64_t>> out = hosts_per_model(rows);
    // With nothing to fold there is no row for the others. Else, with 2 shown, hosts of 5, 3, 2
    // and 1 become 5, 3 and 3 for the others, a row that stays last however large it is.
    if (out.size() <= shown) return out;
    int64_t others = 0;
    for (size_t i = shown; i < out.size(); ++i) others += out[i].second;
    out.resize(shown);
    out.emplace_back(kOthers, others);
    return out;
}

std::vector<ModelCores> hosts_per_model_and_cores(const std::vector<CpuFleetRow>& rows, size_t shown) {
    std::set<std::string> top;
    const std::vector<std::pair<std::string, int64_t>> ranked = ranked_models(rows);
    // Models are chosen by their hosts over all processor counts, so one split into many small
    // groups still ranks by its sum.
    for (size_t i = 0; i < ranked.size() && i < shown; ++i) top.insert(ranked[i].first);
    std::map<std::pair<std::string, std::optional<int64_t>>, int64_t> sums;
    for (const CpuFleetRow& r : rows) sums[{top.count(r.model) ? r.model : kOthers, r.cores}] += r.hosts;
    std::vector<ModelCores> out;
    for (const auto& [key, hosts] : sums) out.push_back({key.first, key.second, hosts});
    // The map hands the groups over by model and count, unknown count first; a stable sort on
    // hosts alone leaves that order among equals.
    std::stable_sort(out.begin(), out.end(), [](const ModelCores& a, const ModelCores& b) { return a.hosts > b.hosts; });
    return out;
}

}  // namespace report_html
