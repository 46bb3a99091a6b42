// The fleet's shape: platforms, processor models, processors per host and
// GPUs, each as a share of hosts.
#include "cpu_fleet.h"
#include "summaries.h"

namespace report_html {

namespace {

constexpr int kModelsShown = 30;

using Shares = std::vector<std::pair<std::vector<std::string>, double>>;  // labels, hosts

// Rows of (label columns..., hosts) with the share of `hosts` added.
ReportTable shares(const char* name, const char* title, std::vector<std::string> columns, const Shares& rows,
                   double hosts, const char* whole) {
    ReportTable t;
    t.name = name;
    t.title = title;
    columns.push_back("hosts");
    columns.push_back("% of hosts");
    t.columns = columns;
    t.note = std::string("Share of ") + whole + ".";
    for (const auto& [labels, n] : rows) {
        std::vector<std::string> row = labels;
        row.push_back(cell(n));
        row.push_back(hosts > 0 ? cell(100 * n / hosts) : "");
        t.rows.push_back(std::move(row));
    }
    return t;
}

// A query's rows as labels (the first `labels` columns) and hosts (the next).
Shares shares_of(QueryRunner& db, const std::string& sql, size_t labels) {
    Shares out;
    for (const TextRow& r : db.rows(sql)) {
        std::vector<std::string> row;
        for (size_t i = 0; i < labels; ++i) row.push_back(text_at(r, i, "(unknown)"));
        out.emplace_back(std::move(row), number_at(r, labels));
    }
    return out;
}

}  // namespace

std::vector<ReportTable> fleet_shape_tables(QueryRunner& db) {
    const double hosts = db.scalar("SELECT hosts FROM sum_fleet WHERE scope = 'hosts'");
    const double with_results = db.scalar("SELECT hosts FROM sum_host_counts WHERE scope = 'all'");
    const std::vector<CpuFleetRow> cpus = read_cpu_fleet(db);
    Shares models, processors;
    for (const auto& [model, n] : top_models(cpus, kModelsShown)) models.push_back({{model}, static_cast<double>(n)});
    for (const auto& [cores, n] : hosts_per_core_count(cpus))
        processors.push_back({{cores ? std::to_string(*cores) : "(unknown)"}, static_cast<double>(n)});
    return {
        shares("platforms", "Which platforms do the hosts run?", {"platform"},
               shares_of(db, "SELECT CASE WHEN key1 = '' THEN '(unknown)' ELSE key1 END, hosts FROM sum_host_counts"
                             " WHERE scope = 'platform' AND hosts <> 0 ORDER BY 2 DESC, 1", 1),
               with_results, "the hosts with a result followed; a host may run several platforms"),
        shares("cpu_models", "Which processors do the hosts have?", {"processor model"}, models, hosts,
               "the hosts seen"),
        shares("processors", "How many processors do the hosts have?", {"processors"}, processors, hosts,
               "the hosts seen"),
        shares("gpus", "Which GPUs do the hosts have?", {"vendor", "model"},
               shares_of(db, "SELECT SUBSTR(key1, 2), SUBSTR(key2, 2), hosts FROM sum_fleet WHERE scope = 'gpu'"
                             " AND hosts <> 0 ORDER BY 3 DESC, 1, 2 LIMIT " + std::to_string(kModelsShown), 2),
               hosts, "the hosts seen"),
    };
}

std::vector<ReportTable> all_tables(QueryRunner& db, const VersionSummaries& s, const TimeWindow& w) {
    std::vector<ReportTable> out = {versions_table(s),       bounds_table(s),         measurement_table(s),
                                    outlier_hosts_table(db), activity_table(db, w), app_time_table(db, w)};
    for (ReportTable& t : fleet_shape_tables(db)) out.push_back(std::move(t));
    return out;
}

}  // namespace report_html
