// Fleet: the hosts, their processors, GPUs and display adapters. Long
// lists keep their most frequent entries; the rest is summed up as one.
#include "report_data.h"

namespace report_html {

namespace {

const char* const kCpuModels =
    "WITH h AS (SELECT COALESCE(p_model, '(unknown)') AS model, COALESCE(system_ncpus, p_ncpus) AS cores FROM hosts),"
    " top AS (SELECT model FROM h GROUP BY model ORDER BY COUNT(*) DESC, model LIMIT 25)"
    " SELECT CASE WHEN model IN (SELECT model FROM top) THEN model ELSE '(other models)' END, cores, COUNT(*)"
    " FROM h GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2";

}  // namespace

void write_fleet(QueryRunner& db, JsonWriter& out) {
    out.begin_object();
    out.key("hosts").value(static_cast<int64_t>(db.scalar("SELECT COUNT(*) FROM hosts")));
    out.key("cpu_model_count").value(static_cast<int64_t>(db.scalar("SELECT COUNT(DISTINCT p_model) FROM hosts")));
    out.key("hosts_with_gpu").value(static_cast<int64_t>(db.scalar("SELECT COUNT(DISTINCT host_id) FROM gpus")));
    const std::vector<TextRow> totals = db.rows(
        "SELECT COUNT(DISTINCT project), SUM(n), COUNT(DISTINCT project || '/' || app_name) FROM sum_versions"
        " WHERE metric = 'followed' AND n <> 0");
    out.key("projects").value(static_cast<int64_t>(totals.empty() ? 0 : number_at(totals[0], 0)));
    out.key("results").value(static_cast<int64_t>(totals.empty() ? 0 : number_at(totals[0], 1)));
    out.key("apps").value(static_cast<int64_t>(totals.empty() ? 0 : number_at(totals[0], 2)));

    out.key("cpu_models").begin_array();
    for (const TextRow& r : db.rows(kCpuModels)) {
        out.begin_object().key("model").value(text_at(r, 0));
        out.key("cores").value(maybe_number_at(r, 1)).key("hosts").value(number_at(r, 2)).end_object();
    }
    out.end_array();

    out.key("core_counts").begin_array();
    for (const TextRow& r : db.rows("SELECT COALESCE(system_ncpus, p_ncpus), COUNT(*) FROM hosts"
                                    " GROUP BY 1 ORDER BY 1")) {
        if (!maybe_number_at(r, 0)) continue;
        out.begin_object().key("cores").value(number_at(r, 0)).key("hosts").value(number_at(r, 1)).end_object();
    }
    out.end_array();

    out.key("gpus").begin_array();
    for (const TextRow& r : db.rows(
             "SELECT vendor, name, COUNT(DISTINCT host_id), COUNT(*), MAX(compute_units), MAX(clock_mhz)"
             " FROM gpus GROUP BY vendor, name ORDER BY 3 DESC, 1, 2 LIMIT 30")) {
        out.begin_object().key("vendor").value(text_at(r, 0)).key("model").value(text_at(r, 1));
        out.key("hosts").value(number_at(r, 2)).key("gpus").value(number_at(r, 3));
        out.key("compute_units").value(maybe_number_at(r, 4)).key("clock_mhz").value(maybe_number_at(r, 5));
        out.end_object();
    }
    out.end_array();

    out.key("displays").begin_array();
    for (const TextRow& r : db.rows(
             "SELECT device_string, COUNT(DISTINCT host_id) FROM display_adapters"
             " GROUP BY device_string ORDER BY 2 DESC, 1 LIMIT 25")) {
        out.begin_object().key("name").value(text_at(r, 0)).key("hosts").value(number_at(r, 1)).end_object();
    }
    out.end_array();
    out.end_object();
}

}  // namespace report_html
