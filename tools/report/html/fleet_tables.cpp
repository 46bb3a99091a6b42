// The fleet's shape: platforms, processor models, processors per host and
// GPUs, each as a share of hosts.
#include "summaries.h"

namespace report_html {

namespace {

constexpr int kModelsShown = 30;

// Rows of (label columns..., hosts) with the share of `hosts` added.
ReportTable shares(QueryRunner& db, const char* name, const char* title, std::vector<std::string> columns,
                   const std::string& sql, double hosts, const char* whole) {
    ReportTable t;
    t.name = name;
    t.title = title;
    columns.push_back("hosts");
    columns.push_back("% of hosts");
    t.columns = columns;
    t.note = std::string("Share of ") + whole + ".";
    for (const TextRow& r : db.rows(sql)) {
        std::vector<std::string> row;
        for (size_t i = 0; i + 2 < columns.size(); ++i) row.push_back(text_at(r, i, "(unknown)"));
        const double n = number_at(r, columns.size() - 2);
        row.push_back(cell(n));
        row.push_back(hosts > 0 ? cell(100 * n / hosts) : "");
        t.rows.push_back(std::move(row));
    }
    return t;
}

}  // namespace

std::vector<ReportTable> fleet_shape_tables(QueryRunner& db) {
    const double hosts = db.scalar("SELECT hosts FROM sum_fleet WHERE scope = 'hosts'");
    const double with_results = db.scalar("SELECT hosts FROM sum_host_counts WHERE scope = 'all'");
    const std::string top = std::to_string(kModelsShown);
    return {
        shares(db, "platforms", "Which platforms do the hosts run?", {"platform"},
               "SELECT CASE WHEN key1 = '' THEN '(unknown)' ELSE key1 END, hosts FROM sum_host_counts"
               " WHERE scope = 'platform' AND hosts <> 0 ORDER BY 2 DESC, 1",
               with_results, "the hosts with a result followed; a host may run several platforms"),
        shares(db, "cpu_models", "Which processors do the hosts have?", {"processor model"},
               std::string("WITH m AS (SELECT ") + kFleetModel + " AS model, SUM(hosts) AS n FROM sum_fleet"
               " WHERE scope = 'cpu' GROUP BY 1 HAVING SUM(hosts) <> 0),"
               " r AS (SELECT model, n, ROW_NUMBER() OVER (ORDER BY n DESC, model) AS k FROM m)"
               " SELECT CASE WHEN k <= " + top + " THEN model ELSE '(other models)' END, SUM(n) FROM r"
               " GROUP BY 1 ORDER BY MIN(k)",
               hosts, "the hosts seen"),
        shares(db, "processors", "How many processors do the hosts have?", {"processors"},
               std::string("SELECT ") + kFleetCores + ", SUM(hosts) FROM sum_fleet WHERE scope = 'cpu'"
               " GROUP BY 1 HAVING SUM(hosts) <> 0 ORDER BY 1", hosts,
               "the hosts seen"),
        shares(db, "gpus", "Which GPUs do the hosts have?", {"vendor", "model"},
               "SELECT SUBSTR(key1, 2), SUBSTR(key2, 2), hosts FROM sum_fleet WHERE scope = 'gpu' AND hosts <> 0"
               " ORDER BY 3 DESC, 1, 2 LIMIT " + top,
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
