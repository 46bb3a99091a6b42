/*
 * Flattens a report database into one text and finds where two such texts part. The dump runs a
 * fixed list of queries in turn, rewrites values that parse as numbers, sorts the rows of each
 * query and appends them under a heading. Neither row order nor number formatting therefore shows
 * up as a difference, and the comparison can go byte by byte.
 */
#include "database_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "db/store.h"

namespace {

// Numbers as SQLite and PostgreSQL both would write them.
std::string normal_number(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod leaves end at the terminator for an empty string too, so that case needs its own
    // test. Text with anything after the number, such as "12abc", is returned unchanged.
    if (text.empty() || *end) return text;
    char buf[40];
    // Ten significant digits hide formatting and rounding: "3.0" and "3" both give 3, and
    // 0.30000000000000004 gives 0.3.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace

std::string dump_database(const std::string& db_url) {
    report::StoreResult result;
    auto store = report::open_store(report::parse_db_url(db_url), 10, result);
    if (!store) return "cannot open: " + result.message;
    // Joined tables name their rows by path or workunit, because file_id and result_id may differ
    // between databases holding the same data.
    const char* queries[] = {
        "SELECT path, ingested_bytes, head_hash, host_id, processes, cycles, lines, records, bad_lines, first_bad, "
        "duplicate_groups, held_bytes, problem FROM files",
        "SELECT host_id, p_model, p_ncpus, system_ncpus FROM hosts",
        "SELECT * FROM display_adapters",
        "SELECT * FROM gpus",
        "SELECT host_id, workunit, result_name, project, app_name, app_friendly, platform, plan_class, p_model, "
        "received, deadline, first_seen, last_seen, resources, claimed_cpus, run_cycles, input_bytes, output_bytes, "
        "final_cpu_time, final_elapsed, finished, finished_at, samples, version_num, own, peak_working_set, "
        "peak_slot_kib, fpops_est, fpops_bound, memory_bound, disk_bound, flops, exit_status, failure_state, "
        "failure_cpu, failure_elapsed FROM results",
        "SELECT r.host_id, r.workunit, s.sample_no, s.working_set_bytes, s.cpu_time, s.checkpoint_cpu_time, s.slot_kib "
        "FROM usage_samples s JOIN results r ON r.result_id = s.result_id",
        "SELECT f.path, a.line_offset, a.host_id, a.seen_at, a.project, a.p_model, a.p_ncpus, a.cpu_mhz, "
        "a.project_host_id FROM active_projects a JOIN files f ON f.file_id = a.file_id",
        "SELECT * FROM projects",
        "SELECT f.path, n.line_offset, n.host_id, n.closed_at, n.project, n.app_name, n.app_friendly, n.work_units "
        "FROM new_work n JOIN files f ON f.file_id = n.file_id",
        "SELECT f.path, a.line_offset, a.host_id, a.reported_at, a.project, a.app_name, a.app_friendly, a.size_bytes "
        "FROM app_sizes a JOIN files f ON f.file_id = a.file_id",
        // A summary row counted down to nothing is as good as none.
        "SELECT * FROM sum_versions WHERE n <> 0",
        "SELECT * FROM sum_hosts WHERE followed <> 0 OR finished <> 0 OR late <> 0 OR timed <> 0 "
        "OR elapsed_buckets <> 0",
        "SELECT * FROM sum_days WHERE n <> 0",
        "SELECT * FROM sum_host_days WHERE n <> 0",
        "SELECT * FROM sum_friendly_names WHERE n <> 0",
        "SELECT * FROM sum_host_totals WHERE followed <> 0 OR finished <> 0 OR late <> 0",
        "SELECT * FROM sum_host_counts WHERE hosts <> 0",
        "SELECT * FROM sum_new_work",
        "SELECT * FROM sum_fleet WHERE hosts <> 0 OR n <> 0",
        "SELECT * FROM sum_own_apps WHERE n <> 0",
        "SELECT * FROM sum_failures WHERE n <> 0 OR cpu_ms <> 0",
    };
    std::string dump;
    for (const char* q : queries) {
        std::vector<report::TextRow> rows;
        report::StoreResult r = store->query(q, rows);
        // A failure is returned as the text itself, and the rows gathered so far are dropped.
        if (!r.ok()) return "query failed: " + r.message;
        std::vector<std::string> lines;
        for (const report::TextRow& row : rows) {
            std::string line;
            // The bar ends each column, so "1", "23" and "12", "3" stay distinct; a null gives
            // NULL|, an empty string just the bar.
            for (const auto& v : row) line += (v ? normal_number(*v) : "NULL") + "|";
            lines.push_back(line);
        }
        // The queries set no order, so rows are sorted here, after their numbers are rewritten.
        std::sort(lines.begin(), lines.end());
        dump += std::string(q).substr(0, 40) + "\n";
        for (const std::string& l : lines) dump += l + "\n";
    }
    return dump;
}

std::string dump_difference(const std::string& a, const std::string& b) {
    size_t at = 0, line = 1;
    while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
    if (at == a.size() && at == b.size()) return "";
    size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    // On a last line without a newline, the huge count makes substr run to the end.
    auto excerpt = [&](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "line " + std::to_string(line) + ":\n  " + excerpt(a) + "\n  " + excerpt(b) + "\n(" +
           std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes)";
}
