#include "db/summary_sql.h"

#include <cmath>

namespace report {
namespace {

std::string bucket_of(const std::string& x) {
    const std::string real = "CAST(" + x + " AS DOUBLE PRECISION)";
    return "CASE WHEN " + x + " >= 0.001 THEN 1000 + CAST(floor(10 * log10(" + real + ")) AS INTEGER) WHEN " + x +
           " <= -0.001 THEN -1000 - CAST(floor(10 * log10(-" + real + ")) AS INTEGER) ELSE 0 END";
}

// The results concerned, one row each, with the values counted. The
// peaks read the usage samples, so only the statement that needs them
// asks for them.
std::string results_cte(const std::string& touched, bool peaks) {
    std::string sql =
        "WITH c AS (SELECT r.host_id, COALESCE(r.project, '') AS project, COALESCE(r.app_name, '') AS app_name, "
        "r.app_friendly, COALESCE(r.platform, '') AS platform, COALESCE(r.plan_class, '') AS plan_class, r.finished, r.first_seen, "
        "r.finished_at, r.claimed_cpus, "
        "CASE WHEN r.finished = 1 THEN r.final_elapsed END AS elapsed, "
        "CASE WHEN r.finished = 1 THEN r.final_cpu_time END AS cpu_time, "
        "CASE WHEN r.finished = 1 AND r.final_elapsed > 0 AND r.final_cpu_time >= 0 "
        "THEN r.final_cpu_time / r.final_elapsed END AS used_cpus, "
        "CASE WHEN r.finished = 1 THEN r.deadline - r.finished_at END AS slack, "
        "CASE WHEN r.finished = 1 THEN r.finished_at - r.received END AS turnaround";
    if (peaks)
        sql +=
            ", CASE WHEN r.finished = 1 AND r.samples > 0 THEN (SELECT MAX(u.working_set_bytes) FROM usage_samples u "
            "WHERE u.result_id = r.result_id) END AS working_set, "
            "CASE WHEN r.finished = 1 AND r.samples > 0 THEN (SELECT MAX(u.slot_kib) * 1024 FROM usage_samples u "
            "WHERE u.result_id = r.result_id) END AS slot_size";
    // CROSS JOIN: SQLite walks the few touched keys, not every result.
    sql += touched.empty() ? " FROM results r)"
                           : " FROM " + touched + " t CROSS JOIN results r WHERE r.host_id = t.host_id AND "
                                                  "r.workunit = t.workunit)";
    return sql;
}

std::string versions(const std::string& touched, const std::string& sign) {
    const std::string key = "project, app_name, platform, plan_class";
    std::string parts = "SELECT " + key + ", 'followed' AS metric, 0 AS bucket FROM c";
    parts += " UNION ALL SELECT " + key + ", 'finished', 0 FROM c WHERE finished = 1";
    parts += " UNION ALL SELECT " + key + ", 'late', 0 FROM c WHERE slack < 0";
    parts += " UNION ALL SELECT " + key + ", 'claimed_cpus', " + bucket_of("claimed_cpus") +
             " FROM c WHERE claimed_cpus IS NOT NULL";
    for (const char* metric :
         {"elapsed", "cpu_time", "used_cpus", "slack", "turnaround", "working_set", "slot_size"})
        parts += std::string(" UNION ALL SELECT ") + key + ", '" + metric + "', " + bucket_of(metric) + " FROM c WHERE " +
                 metric + " IS NOT NULL";
    return results_cte(touched, true) + " INSERT INTO sum_versions (" + key +
           ", metric, bucket, n) SELECT " + key + ", metric, bucket, " + sign + " * COUNT(*) FROM (" + parts +
           ") v WHERE true GROUP BY " + key + ", metric, bucket ORDER BY " + key +
           ", metric, bucket ON CONFLICT (" + key + ", metric, bucket) DO UPDATE SET n = sum_versions.n + excluded.n";
}

std::string hosts(const std::string& touched, const std::string& sign) {
    const std::string key = "host_id, project, app_name, platform, plan_class";
    return results_cte(touched, false) + " INSERT INTO sum_hosts (" + key +
           ", followed, finished, late, timed, elapsed_buckets) SELECT " + key + ", " + sign + " * COUNT(*), " + sign +
           " * SUM(finished), " + sign + " * SUM(CASE WHEN slack < 0 THEN 1 ELSE 0 END), " + sign +
           " * SUM(CASE WHEN elapsed >= 1 THEN 1 ELSE 0 END), " + sign +
           " * COALESCE(SUM(CASE WHEN elapsed >= 1 THEN " + bucket_of("elapsed") + " END), 0) FROM c WHERE true "
           "GROUP BY " + key + " ORDER BY " + key + " ON CONFLICT (" + key +
           ") DO UPDATE SET followed = sum_hosts.followed + excluded.followed, "
           "finished = sum_hosts.finished + excluded.finished, late = sum_hosts.late + excluded.late, "
           "timed = sum_hosts.timed + excluded.timed, "
           "elapsed_buckets = sum_hosts.elapsed_buckets + excluded.elapsed_buckets";
}

std::string days(const std::string& touched, const std::string& sign) {
    const std::string done = "finished_at / 86400, project, app_name";
    std::string parts = "SELECT first_seen / 86400 AS day, project, app_name, 'followed' AS metric, 0 AS bucket "
                        "FROM c WHERE first_seen IS NOT NULL";
    parts += " UNION ALL SELECT " + done + ", 'finished', 0 FROM c WHERE finished = 1 AND finished_at IS NOT NULL";
    parts += " UNION ALL SELECT " + done + ", 'late', 0 FROM c WHERE slack < 0";
    parts += " UNION ALL SELECT " + done + ", 'elapsed', " + bucket_of("elapsed") +
             " FROM c WHERE elapsed IS NOT NULL AND finished_at IS NOT NULL";
    const std::string key = "day, project, app_name, metric, bucket";
    return results_cte(touched, false) + " INSERT INTO sum_days (" + key + ", n) SELECT " + key + ", " + sign +
           " * COUNT(*) FROM (" + parts + ") v WHERE true GROUP BY " + key + " ORDER BY " + key + " ON CONFLICT (" +
           key + ") DO UPDATE SET n = sum_days.n + excluded.n";
}

std::string host_days(const std::string& touched, const std::string& sign) {
    return results_cte(touched, false) +
           " INSERT INTO sum_host_days (day, host_id, n) SELECT day, host_id, " + sign +
           " * COUNT(*) FROM (SELECT first_seen / 86400 AS day, host_id FROM c WHERE first_seen IS NOT NULL "
           "UNION ALL SELECT finished_at / 86400, host_id FROM c WHERE finished = 1 AND finished_at IS NOT NULL) v "
           "WHERE true GROUP BY day, host_id ORDER BY day, host_id ON CONFLICT (day, host_id) "
           "DO UPDATE SET n = sum_host_days.n + excluded.n";
}

// A host's totals are its sum_hosts rows added up: written anew for the
// touched hosts once their rows are final.
std::string host_totals(const std::string& touched) {
    const std::string rows = touched.empty()
        ? " FROM sum_hosts s WHERE true"
        : " FROM (SELECT DISTINCT host_id FROM " + touched + ") t CROSS JOIN sum_hosts s WHERE s.host_id = t.host_id";
    return "INSERT INTO sum_host_totals (host_id, followed, finished, late) SELECT s.host_id, SUM(s.followed), "
           "SUM(s.finished), SUM(s.late)" + rows + " GROUP BY s.host_id ORDER BY s.host_id ON CONFLICT (host_id) "
           "DO UPDATE SET followed = excluded.followed, finished = excluded.finished, late = excluded.late";
}

// Counts (sign) the touched hosts that sum_hosts has with a result followed,
// per application, per platform and overall, as sum_hosts stands now. All
// of a touched host's rows are read, so the keys are the same before and
// after its results change.
std::string host_counts(const std::string& touched, const std::string& sign) {
    const std::string rows = touched.empty()
        ? "SELECT host_id, project, app_name, platform FROM sum_hosts WHERE followed <> 0"
        : "SELECT s.host_id, s.project, s.app_name, s.platform FROM (SELECT DISTINCT host_id FROM " + touched +
          ") t CROSS JOIN sum_hosts s WHERE s.host_id = t.host_id AND s.followed <> 0";
    return "WITH k AS (" + rows + ") INSERT INTO sum_host_counts (scope, key1, key2, hosts) SELECT scope, key1, "
           "key2, " + sign + " * COUNT(*) FROM (SELECT 'app' AS scope, project AS key1, app_name AS key2 FROM "
           "(SELECT DISTINCT host_id, project, app_name FROM k) a UNION ALL SELECT 'platform', platform, '' FROM "
           "(SELECT DISTINCT host_id, platform FROM k) p UNION ALL SELECT 'all', '', '' FROM (SELECT DISTINCT "
           "host_id FROM k) h) v WHERE true GROUP BY scope, key1, key2 ORDER BY scope, key1, key2 "
           "ON CONFLICT (scope, key1, key2) DO UPDATE SET hosts = sum_host_counts.hosts + excluded.hosts";
}

std::string friendly_names(const std::string& touched, const std::string& sign) {
    const std::string key = "project, app_name, app_friendly";
    return results_cte(touched, false) + " INSERT INTO sum_friendly_names (" + key + ", n) SELECT " + key + ", " +
           sign + " * COUNT(*) FROM c WHERE app_friendly IS NOT NULL GROUP BY " + key + " ORDER BY " + key +
           " ON CONFLICT (" + key + ") DO UPDATE SET n = sum_friendly_names.n + excluded.n";
}

std::vector<std::string> statements(const std::string& touched, int sign) {
    const std::string s = sign < 0 ? "-1" : "1";
    std::vector<std::string> out;
    // The touched hosts leave sum_host_counts before their sum_hosts rows
    // first change and come back after the last change, counted anew.
    if (sign < 0) out.push_back(host_counts(touched, "-1"));
    out.push_back(versions(touched, s));
    out.push_back(hosts(touched, s));
    out.push_back(days(touched, s));
    out.push_back(host_days(touched, s));
    out.push_back(friendly_names(touched, s));
    if (sign > 0) {
        out.push_back(host_totals(touched));
        out.push_back(host_counts(touched, "1"));
    }
    return out;
}

}  // namespace

std::vector<std::string> summary_statements(const std::string& touched, int sign) {
    return statements(touched, sign);
}

std::string new_work_days_upsert(const std::string& source) {
    return "INSERT INTO sum_new_work (day, project, app_name, work_units) " + source +
           " ON CONFLICT (day, project, app_name) DO UPDATE SET work_units = sum_new_work.work_units + "
           "excluded.work_units";
}

std::string fleet_statement(const std::string& touched, int sign) {
    const std::string s = sign < 0 ? "-1" : "1";
    auto of = [&](const std::string& table) {
        return touched.empty() ? " FROM " + table + " x" : " FROM " + touched + " t CROSS JOIN " + table +
                                                               " x WHERE x.host_id = t.host_id";
    };
    auto known = [](const std::string& v) { return "COALESCE('=' || " + v + ", '')"; };
    const std::string parts =
        "SELECT 'hosts' AS scope, '' AS key1, '' AS key2, 1 AS hosts, 1 AS n" + of("hosts") +
        " UNION ALL SELECT 'cpu', " + known("x.p_model") + ", " +
        known("CAST(COALESCE(x.system_ncpus, x.p_ncpus) AS TEXT)") + ", 1, 1" + of("hosts") +
        " UNION ALL SELECT 'gpu', '=' || vendor, '=' || name, 1, COUNT(*) FROM (SELECT x.host_id, x.vendor, x.name" +
        of("gpus") + ") g GROUP BY host_id, vendor, name"
        " UNION ALL SELECT 'gpu_hosts', '', '', 1, COUNT(*) FROM (SELECT x.host_id" + of("gpus") +
        ") g GROUP BY host_id"
        " UNION ALL SELECT 'display', '=' || device_string, '', 1, COUNT(*) FROM (SELECT x.host_id, x.device_string" +
        of("display_adapters") + ") d GROUP BY host_id, device_string";
    return "INSERT INTO sum_fleet (scope, key1, key2, hosts, n) SELECT scope, key1, key2, " + s + " * SUM(hosts), " +
           s + " * SUM(n) FROM (" + parts + ") v WHERE true GROUP BY scope, key1, key2 ORDER BY scope, key1, key2 "
           "ON CONFLICT (scope, key1, key2) DO UPDATE SET hosts = sum_fleet.hosts + excluded.hosts, "
           "n = sum_fleet.n + excluded.n";
}

std::vector<std::string> summary_rebuild_statements() {
    std::vector<std::string> out = {"DELETE FROM sum_versions", "DELETE FROM sum_hosts", "DELETE FROM sum_days",
                                    "DELETE FROM sum_host_days", "DELETE FROM sum_friendly_names",
                                    "DELETE FROM sum_host_totals", "DELETE FROM sum_host_counts",
                                    "DELETE FROM sum_new_work", "DELETE FROM sum_fleet",
                                    "DROP TABLE IF EXISTS sum_app_names"};  // of older databases
    out.push_back(fleet_statement("", 1));
    for (std::string& s : statements("", 1)) out.push_back(std::move(s));
    out.push_back(new_work_days_upsert("SELECT closed_at / 86400, project, app_name, SUM(work_units) FROM new_work "
                                       "WHERE true GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"));
    return out;
}

double bucket_low(long bucket) {
    if (bucket == 0) return 0;
    const double k = static_cast<double>(std::labs(bucket) - 1000);
    return bucket > 0 ? std::pow(10.0, k / 10) : -std::pow(10.0, (k + 1) / 10);
}

double bucket_high(long bucket) {
    if (bucket == 0) return 0;
    const double k = static_cast<double>(std::labs(bucket) - 1000);
    return bucket > 0 ? std::pow(10.0, (k + 1) / 10) : -std::pow(10.0, k / 10);
}

double bucket_middle(long bucket) {
    if (bucket == 0) return 0;
    const double k = static_cast<double>(std::labs(bucket) - 1000);
    const double m = std::pow(10.0, (k + 0.5) / 10);
    return bucket > 0 ? m : -m;
}

}  // namespace report
