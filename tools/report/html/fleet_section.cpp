// Fleet: the hosts, their processors, GPUs and display adapters. Long
// lists keep their most frequent entries; the rest is summed up as one.
#include "cpu_fleet.h"
#include "db/metrics.h"
#include "db/summary_sql.h"
#include "report_data.h"

namespace report_html {

namespace {

// Passed to hosts_per_model_and_cores below as the size of the model list; the GPU and display
// lists have their limits in their SQL.
constexpr size_t kCpuModelsShown = 25;

}  // namespace

// Writes one JSON object, with a begin and end call for each list whether or not it has rows.
// After a failed query QueryRunner gives no rows, so scalars read 0, lists read through it stay
// empty and the JSON is still well formed.
void write_fleet(QueryRunner& db, JsonWriter& out) {
    out.begin_object();
    out.key("hosts").value(static_cast<int64_t>(db.scalar("SELECT hosts FROM sum_fleet WHERE scope = 'hosts'")));
    // Read once and used for the model count, the models by cores and the core counts, so the
    // three rest on the same rows.
    const std::vector<CpuFleetRow> cpus = read_cpu_fleet(db);
    out.key("cpu_model_count").value(static_cast<int64_t>(known_model_count(cpus)));
    out.key("hosts_with_gpu").value(static_cast<int64_t>(db.scalar("SELECT hosts FROM sum_fleet WHERE scope = 'gpu_hosts'")));
    // The observed applications, their projects and results: the measurement's own left out.
    const std::vector<TextRow> totals = db.rows(
        std::string("SELECT COUNT(DISTINCT project), SUM(n), COUNT(DISTINCT project || '/' || app_name)"
                    " FROM sum_versions WHERE metric = '") +
            report::name_of(report::Metric::followed) + "' AND n <> 0 AND " +
        report::observed_app_sql("sum_versions"));
    // The aggregate has no GROUP BY, so even with nothing matched it returns one row, whose SUM is
    // NULL and falls to number_at's fallback. Empty totals therefore mean that the query failed.
    out.key("projects").value(static_cast<int64_t>(totals.empty() ? 0 : number_at(totals[0], 0)));
    out.key("results").value(static_cast<int64_t>(totals.empty() ? 0 : number_at(totals[0], 1)));
    out.key("apps").value(static_cast<int64_t>(totals.empty() ? 0 : number_at(totals[0], 2)));

    out.key("cpu_models").begin_array();
    for (const ModelCores& m : hosts_per_model_and_cores(cpus, kCpuModelsShown)) {
        out.begin_object().key("model").value(m.model);
        out.key("cores").value(m.cores).key("hosts").value(m.hosts).end_object();
    }
    out.end_array();

    out.key("core_counts").begin_array();
    for (const auto& [cores, hosts] : hosts_per_core_count(cpus)) {
        // Hosts without a known core count are left out here, so these entries can add up to less
        // than "hosts"; processors_table shows them as "(unknown)".
        if (!cores) continue;
        out.begin_object().key("cores").value(*cores).key("hosts").value(hosts).end_object();
    }
    out.end_array();

    out.key("gpus").begin_array();
    // The inner query picks the 30 GPU models with the most hosts first, so the lookups in gpus
    // run for those rows only. The order is repeated outside because a subquery's order need not
    // survive. Where a model was reported with different units or clocks, MAX keeps the highest.
    for (const TextRow& r : db.rows(
             "SELECT t.vendor, t.name, t.hosts, t.n, (SELECT MAX(compute_units) FROM gpus g"
             " WHERE g.vendor = t.vendor AND g.name = t.name), (SELECT MAX(clock_mhz) FROM gpus g"
             " WHERE g.vendor = t.vendor AND g.name = t.name) FROM (SELECT SUBSTR(key1, 2) AS vendor,"
             " SUBSTR(key2, 2) AS name, hosts, n FROM sum_fleet WHERE scope = 'gpu' AND hosts <> 0"
             " ORDER BY 3 DESC, 1, 2 LIMIT 30) t ORDER BY 3 DESC, 1, 2")) {
        out.begin_object().key("vendor").value(text_at(r, 0)).key("model").value(text_at(r, 1));
        out.key("hosts").value(number_at(r, 2)).key("gpus").value(number_at(r, 3));
        // These may be NULL, and maybe_number_at turns that into a JSON null instead of a 0 that
        // would look measured.
        out.key("compute_units").value(maybe_number_at(r, 4)).key("clock_mhz").value(maybe_number_at(r, 5));
        out.end_object();
    }
    out.end_array();

    out.key("displays").begin_array();
    // Ties in hosts are settled by name, so the same data gives the same 25 entries on each run.
    for (const TextRow& r : db.rows(
             "SELECT SUBSTR(key1, 2), hosts FROM sum_fleet WHERE scope = 'display' AND hosts <> 0"
             " ORDER BY 2 DESC, 1 LIMIT 25")) {
        out.begin_object().key("name").value(text_at(r, 0)).key("hosts").value(number_at(r, 1)).end_object();
    }
    out.end_array();
    out.end_object();
}

}  // namespace report_html
