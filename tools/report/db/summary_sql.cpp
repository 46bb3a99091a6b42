/*
 * Builds the SQL text that keeps the sum_ tables in step with the stored results and hosts, and
 * turns histogram buckets back into values. Summaries are kept by difference: the statements run
 * with sign -1 while the touched results still hold their old values, then with 1 once they have
 * changed, each pass adding signed counts through upserts. The per-result summaries share one CTE,
 * c, of normalised keys and metric values. Host totals are instead written anew from sum_hosts,
 * and a rebuild empties the tables and runs the positive pass over everything.
 */
#include "db/summary_sql.h"

#include <cmath>

#include "db/metrics.h"

namespace report {
namespace {

const std::string kPerDecade = std::to_string(kBucketsPerDecade);
const std::string kOffset = std::to_string(kBucketOffset);

// Must agree with bucket_of(double) below, as bucket_low and bucket_high decode these numbers. 1
// gives kBucketOffset, 10 gives kBucketOffset + kBucketsPerDecade, and -10 the same negated. A
// NULL would land in bucket 0, so callers keep NULLs out.
std::string bucket_of(const std::string& x) {
    const std::string real = "CAST(" + x + " AS DOUBLE PRECISION)";
    return "CASE WHEN " + x + " >= 0.001 THEN " + kOffset + " + CAST(floor(" + kPerDecade + " * log10(" + real +
           ")) AS INTEGER) WHEN " + x + " <= -0.001 THEN -" + kOffset + " - CAST(floor(" + kPerDecade + " * log10(-" +
           real + ")) AS INTEGER) ELSE 0 END";
}

// Claimed processors are few distinct values: counted exactly, in
// millionths (a resources text gives at most three significant digits),
// held within what an INTEGER column takes.
std::string millionths_of(const std::string& x) {
    // 2000 * 1000000 stays under the 32-bit limit of 2147483647, so the bounds are tested before
    // the cast; 0.5 becomes 500000.
    return "CASE WHEN " + x + " > 2000 THEN 2000000000 WHEN " + x + " < -2000 THEN -2000000000 ELSE CAST(ROUND(" + x +
           " * 1000000) AS INTEGER) END";
}

const std::string kVersionKey = "project, app_name, version_num, platform, plan_class";

// The results concerned, one row each, with the values counted. `from`
// names them: "FROM results r" and a condition.
std::string results_cte_from(const std::string& from) {
    std::string values;
    // A count's value is a condition, which version_parts puts in a WHERE over c: it gets no
    // column here and may name only columns c has.
    for (const MetricInfo& m : kMetrics)
        if (m.kind != MetricKind::count) values += std::string(", ") + m.value + " AS " + m.name;
    // NULL key parts become '' or -1 because a unique key treats NULLs as distinct: ON CONFLICT
    // would miss the old row, and the -1 pass would insert a new one instead of lowering it.
    return "WITH c AS (SELECT r.host_id, COALESCE(r.project, '') AS project, COALESCE(r.app_name, '') AS app_name, "
           "COALESCE(r.version_num, -1) AS version_num, "
           "r.app_friendly, COALESCE(r.platform, '') AS platform, COALESCE(r.plan_class, '') AS plan_class, "
           "r.finished, r.first_seen, r.finished_at, r.own, r.exit_status, r.failure_cpu" + values + " " + from +
           ")";
}

// An empty `touched` means every result. Otherwise it names a table that must hold each (host_id,
// workunit) once, as a repeated pair would count its result twice.
std::string results_cte(const std::string& touched) {
    // CROSS JOIN: SQLite walks the few touched keys, not every result.
    return results_cte_from(touched.empty() ? "FROM results r"
                                            : "FROM " + touched + " t CROSS JOIN results r WHERE r.host_id = t.host_id "
                                                                  "AND r.workunit = t.workunit");
}

// Per version: each metric's rows, one per result it counts: a count's in
// bucket 0, claimed processors as `claimed` gives them, a distribution's
// values as `value` gives them (their bucket, or the value itself).
std::string version_parts(std::string (*value)(const std::string&), std::string (*claimed)(const std::string&)) {
    std::string parts;
    for (const MetricInfo& m : kMetrics) {
        // UNION ALL takes its column names from the first SELECT, so only that one needs the
        // aliases.
        const bool first = parts.empty();
        const std::string name = m.name;
        const std::string counted = m.kind == MetricKind::count     ? "0"
                                    : m.kind == MetricKind::claimed ? claimed(name)
                                                                    : value(name);
        parts += (first ? "SELECT " : " UNION ALL SELECT ") + kVersionKey + ", '" + name + "'" +
                 (first ? " AS metric, " : ", ") + counted + (first ? " AS bucket" : "") + " FROM c WHERE " +
                 (m.kind == MetricKind::count ? m.value : name + " IS NOT NULL");
    }
    return parts;
}

std::string as_is(const std::string& x) { return "CAST(" + x + " AS DOUBLE PRECISION)"; }

// A bucket emptied by the -1 pass keeps its row with n = 0, so readers must test n, not whether
// the row exists.
std::string versions(const std::string& touched, const std::string& sign) {
    const std::string& key = kVersionKey;
    const std::string parts = version_parts(bucket_of, millionths_of);
    // WHERE true is for SQLite: in an upsert fed by a SELECT without a WHERE, its parser can take
    // the ON of ON CONFLICT for a join condition. ORDER BY has the rows upserted in key order.
    return results_cte(touched) + " INSERT INTO sum_versions (" + key +
           ", metric, bucket, n) SELECT " + key + ", metric, bucket, " + sign + " * COUNT(*) FROM (" + parts +
           ") v WHERE true GROUP BY " + key + ", metric, bucket ORDER BY " + key +
           ", metric, bucket ON CONFLICT (" + key + ", metric, bucket) DO UPDATE SET n = sum_versions.n + excluded.n";
}

// elapsed_buckets / timed is a mean on a logarithmic scale: elapsed values of 1 and 100 give
// kBucketOffset and kBucketOffset + 2 * kBucketsPerDecade, whose mean is the bucket of 10.
std::string hosts(const std::string& touched, const std::string& sign) {
    const std::string key = "host_id, " + kVersionKey;
    // The bucket CASE has no ELSE, so its SUM is NULL for a group with no elapsed of 1 or more;
    // without COALESCE that NULL would wipe out the stored sum.
    return results_cte(touched) + " INSERT INTO sum_hosts (" + key +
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

// A result counts as followed on the day it was first seen and under the other metrics on the day
// it finished, so it can add to two days. Integer division numbers the days: 172799 / 86400 is 1,
// 172800 / 86400 is 2.
std::string days(const std::string& touched, const std::string& sign) {
    const std::string done = "finished_at / 86400, project, app_name";
    const auto metric = [](Metric m) { return std::string(", '") + name_of(m) + "', "; };
    std::string parts = "SELECT first_seen / 86400 AS day, project, app_name, '" +
                        std::string(name_of(Metric::followed)) +
                        "' AS metric, 0 AS bucket FROM c WHERE first_seen IS NOT NULL";
    parts += " UNION ALL SELECT " + done + metric(Metric::finished) +
             "0 FROM c WHERE finished = 1 AND finished_at IS NOT NULL";
    parts += " UNION ALL SELECT " + done + metric(Metric::late) + "0 FROM c WHERE slack < 0";
    parts += " UNION ALL SELECT " + done + metric(Metric::elapsed) + bucket_of("elapsed") +
             " FROM c WHERE elapsed IS NOT NULL AND finished_at IS NOT NULL";
    const std::string key = "day, project, app_name, metric, bucket";
    return results_cte(touched) + " INSERT INTO sum_days (" + key + ", n) SELECT " + key + ", " + sign +
           " * COUNT(*) FROM (" + parts + ") v WHERE true GROUP BY " + key + " ORDER BY " + key + " ON CONFLICT (" +
           key + ") DO UPDATE SET n = sum_days.n + excluded.n";
}

// n counts events, not results: a result first seen and finished on the same day adds 2, as UNION
// ALL keeps both rows.
std::string host_days(const std::string& touched, const std::string& sign) {
    const std::string key = "day, host_id, project, app_name";
    return results_cte(touched) + " INSERT INTO sum_host_days (" + key + ", n) SELECT " + key + ", " + sign +
           " * COUNT(*) FROM (SELECT first_seen / 86400 AS day, host_id, project, app_name FROM c WHERE first_seen IS "
           "NOT NULL UNION ALL SELECT finished_at / 86400, host_id, project, app_name FROM c WHERE finished = 1 AND "
           "finished_at IS NOT NULL) v WHERE true GROUP BY " + key + " ORDER BY " + key + " ON CONFLICT (" + key +
           ") DO UPDATE SET n = sum_host_days.n + excluded.n";
}

// The applications that are the measurement's own before the touched
// results change, to tell which ones the change makes or unmakes so.
const char* const kOwnAppsBefore = "own_apps_before";

// The temporary table lasts as long as the connection, hence IF NOT EXISTS and the DELETE.
// hosts_of_flipped_apps reads it in the positive pass, which must therefore use the same
// connection.
std::vector<std::string> own_apps_snapshot() {
    return {std::string("CREATE TEMP TABLE IF NOT EXISTS ") + kOwnAppsBefore + " (project TEXT, app_name TEXT)",
            std::string("DELETE FROM ") + kOwnAppsBefore,
            std::string("INSERT INTO ") + kOwnAppsBefore + " SELECT project, app_name FROM sum_own_apps WHERE n > 0"};
}

// The hosts of an application that became or ceased to be the
// measurement's own: their totals change although none of their results did.
std::string hosts_of_flipped_apps() {
    // An application in both lists makes two rows and is dropped; one in only the old or the new
    // list makes one and has flipped. DISTINCT keeps host_totals from joining, and summing, a
    // host's rows more than once.
    return std::string("SELECT DISTINCT s.host_id FROM (SELECT project, app_name FROM (SELECT project, app_name FROM ") +
           kOwnAppsBefore + " UNION ALL SELECT project, app_name FROM sum_own_apps WHERE n > 0) b "
           "GROUP BY project, app_name HAVING COUNT(*) = 1) f CROSS JOIN sum_hosts s "
           "WHERE s.project = f.project AND s.app_name = f.app_name";
}

// A host's totals are its sum_hosts rows added up, the measurement's own
// applications left out (counted as 0, so each touched host keeps a row):
// written anew for the hosts in `hosts` (a query of host ids, or empty for
// every host) once their rows are final.
std::string host_totals(const std::string& hosts) {
    const std::string rows = hosts.empty()
        ? " FROM sum_hosts s"
        : " FROM (" + hosts + ") t CROSS JOIN sum_hosts s WHERE s.host_id = t.host_id";
    // Sets the totals instead of adding to them, so a host may be written twice. With 3 followed
    // results in an observed application and 5 in an own one, it gets 3 * 1 + 5 * 0 = 3.
    return "INSERT INTO sum_host_totals (host_id, followed, finished, late) SELECT host_id, SUM(followed * k), "
           "SUM(finished * k), SUM(late * k) FROM (SELECT s.host_id, s.followed, s.finished, s.late, CASE WHEN " +
           observed_app_sql("s") + " THEN 1 ELSE 0 END AS k" + rows +
           ") x WHERE true GROUP BY host_id ORDER BY host_id ON CONFLICT (host_id) "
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
    // Each DISTINCT leaves a host one row per key: two versions of one application count once
    // under 'app', while two applications count once each there but only once under 'all'. The
    // 'app' counts therefore need not add up to 'all'.
    return "WITH k AS (" + rows + ") INSERT INTO sum_host_counts (scope, key1, key2, hosts) SELECT scope, key1, "
           "key2, " + sign + " * COUNT(*) FROM (SELECT 'app' AS scope, project AS key1, app_name AS key2 FROM "
           "(SELECT DISTINCT host_id, project, app_name FROM k) a UNION ALL SELECT 'platform', platform, '' FROM "
           "(SELECT DISTINCT host_id, platform FROM k) p UNION ALL SELECT 'all', '', '' FROM (SELECT DISTINCT "
           "host_id FROM k) h) v WHERE true GROUP BY scope, key1, key2 ORDER BY scope, key1, key2 "
           "ON CONFLICT (scope, key1, key2) DO UPDATE SET hosts = sum_host_counts.hosts + excluded.hosts";
}

std::string friendly_names(const std::string& touched, const std::string& sign) {
    const std::string key = "project, app_name, app_friendly";
    return results_cte(touched) + " INSERT INTO sum_friendly_names (" + key + ", n) SELECT " + key + ", " +
           sign + " * COUNT(*) FROM c WHERE app_friendly IS NOT NULL GROUP BY " + key + " ORDER BY " + key +
           " ON CONFLICT (" + key + ") DO UPDATE SET n = sum_friendly_names.n + excluded.n";
}

// The results that ended in error or were aborted, per version and exit
// status, with the CPU time they ran in whole milliseconds.
std::string failures(const std::string& touched, const std::string& sign) {
    const std::string key = kVersionKey + ", exit_status";
    // Rounding each result before the sum lets the -1 pass take off exactly the integer that was
    // added, with no floating-point drift; 1.2346 becomes 1235. A missing CPU time adds 0, but the
    // failure still counts in n.
    return results_cte(touched) + " INSERT INTO sum_failures (" + key + ", n, cpu_ms) SELECT " + key + ", " + sign +
           " * COUNT(*), " + sign + " * SUM(CAST(ROUND(COALESCE(failure_cpu, 0) * 1000) AS BIGINT)) FROM c "
           "WHERE exit_status IS NOT NULL GROUP BY " + key + " ORDER BY " + key + " ON CONFLICT (" + key +
           ") DO UPDATE SET n = sum_failures.n + excluded.n, cpu_ms = sum_failures.cpu_ms + excluded.cpu_ms";
}

// The task's own results per application: the measurement itself.
std::string own_apps(const std::string& touched, const std::string& sign) {
    return results_cte(touched) + " INSERT INTO sum_own_apps (project, app_name, n) SELECT project, app_name, " +
           sign + " * COUNT(*) FROM c WHERE own = 1 GROUP BY project, app_name ORDER BY project, app_name "
           "ON CONFLICT (project, app_name) DO UPDATE SET n = sum_own_apps.n + excluded.n";
}

std::vector<std::string> statements(const std::string& touched, int sign) {
    const std::string s = sign < 0 ? "-1" : "1";
    std::vector<std::string> out;
    // The touched hosts leave sum_host_counts before their sum_hosts rows
    // first change and come back after the last change, counted anew.
    if (sign < 0) {
        out.push_back(host_counts(touched, "-1"));
        // Without `touched`, host_totals covers every host, so flipped applications need no
        // tracking.
        if (!touched.empty())
            for (std::string& s : own_apps_snapshot()) out.push_back(std::move(s));
    }
    out.push_back(versions(touched, s));
    out.push_back(hosts(touched, s));
    out.push_back(days(touched, s));
    out.push_back(host_days(touched, s));
    out.push_back(friendly_names(touched, s));
    out.push_back(failures(touched, s));
    // Comes after the snapshot, which needs the old counts, and before host_totals, whose
    // observed_app_sql reads the new ones.
    out.push_back(own_apps(touched, s));
    if (sign > 0) {
        if (touched.empty()) {
            out.push_back(host_totals(""));
        } else {
            out.push_back(host_totals("SELECT DISTINCT host_id FROM " + touched));
            // These hosts may overlap the touched ones; the second write gives the same totals.
            out.push_back(host_totals(hosts_of_flipped_apps()));
        }
        out.push_back(host_counts(touched, "1"));
    }
    return out;
}

}  // namespace

// Tests n > 0 because an application whose own results were all taken back keeps its row at 0.
// `table` is an alias in the caller's query that has project and app_name.
std::string observed_app_sql(const std::string& table) {
    return "NOT EXISTS (SELECT 1 FROM sum_own_apps o WHERE o.project = " + table + ".project AND o.app_name = " +
           table + ".app_name AND o.n > 0)";
}

// Both passes need the same `touched`: a result in only one of them would be added without being
// taken off first, or the reverse.
std::vector<std::string> summary_statements(const std::string& touched, int sign) {
    return statements(touched, sign);
}

// There is no sign, so each work unit count may be passed in only once. `source` must give one row
// per key, since PostgreSQL refuses to update a row twice in one upsert, and needs a WHERE for
// SQLite's parser.
std::string new_work_days_upsert(const std::string& source) {
    return "INSERT INTO sum_new_work (day, project, app_name, work_units) " + source +
           " ON CONFLICT (day, project, app_name) DO UPDATE SET work_units = sum_new_work.work_units + "
           "excluded.work_units";
}

// Here `touched` must hold each host_id once: a repeated one would count its host twice under
// 'hosts' and 'cpu' and double its n elsewhere.
std::string fleet_statement(const std::string& touched, int sign) {
    const std::string s = sign < 0 ? "-1" : "1";
    auto of = [&](const std::string& table) {
        return touched.empty() ? " FROM " + table + " x" : " FROM " + touched + " t CROSS JOIN " + table +
                                                               " x WHERE x.host_id = t.host_id";
    };
    // The '=' tells a known value from a missing one: NULL gives '', an empty text '=', and 8
    // gives '=8'.
    auto known = [](const std::string& v) { return "COALESCE('=' || " + v + ", '')"; };
    // For devices, hosts is 1 per host and n the number it has: two GPUs of the same vendor and
    // name in one host add 1 and 2 under 'gpu'.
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

// The deletes come first because the statements after them add to the rows they find; emptied
// tables need no -1 pass.
std::vector<std::string> summary_rebuild_statements() {
    std::vector<std::string> out = {"DELETE FROM sum_versions", "DELETE FROM sum_hosts", "DELETE FROM sum_days",
                                    "DELETE FROM sum_host_days", "DELETE FROM sum_friendly_names",
                                    "DELETE FROM sum_host_totals", "DELETE FROM sum_host_counts",
                                    "DELETE FROM sum_new_work", "DELETE FROM sum_fleet", "DELETE FROM sum_own_apps",
                                    "DELETE FROM sum_failures",
                                    "DROP TABLE IF EXISTS sum_app_names"};  // of older databases
    out.push_back(fleet_statement("", 1));
    for (std::string& s : statements("", 1)) out.push_back(std::move(s));
    out.push_back(new_work_days_upsert("SELECT closed_at / 86400, project, app_name, SUM(work_units) FROM new_work "
                                       "WHERE true GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"));
    return out;
}

// `fewest` is the largest number of followed results a version may have to be included. The lower
// bound of 1 leaves out versions whose count fell back to 0.
std::string version_values_sql(int64_t fewest) {
    const std::string small = "SELECT " + kVersionKey + " FROM sum_versions WHERE metric = '" +
                              name_of(Metric::followed) + "' GROUP BY " + kVersionKey +
                              " HAVING SUM(n) BETWEEN 1 AND " + std::to_string(fewest);
    // Each small version's hosts through sum_hosts_by_version, then their
    // results (keyed by host first) of that version.
    const std::string from =
        "FROM (" + small + ") s CROSS JOIN sum_hosts h CROSS JOIN results r WHERE h.project = s.project AND "
        "h.app_name = s.app_name AND h.version_num = s.version_num AND h.platform = s.platform AND "
        "h.plan_class = s.plan_class AND r.host_id = h.host_id AND COALESCE(r.project, '') = s.project AND "
        "COALESCE(r.app_name, '') = s.app_name AND COALESCE(r.version_num, -1) = s.version_num AND "
        "COALESCE(r.platform, '') = s.platform AND COALESCE(r.plan_class, '') = s.plan_class";
    std::string counts;
    for (const MetricInfo& m : kMetrics)
        if (m.kind == MetricKind::count) counts += std::string(counts.empty() ? "'" : ", '") + m.name + "'";
    // The column is still named bucket but holds the value itself, for claimed processors too.
    // version_parts also emits a 0 for each result a count covers, which NOT IN drops.
    return results_cte_from(from) + " SELECT " + kVersionKey + ", metric, bucket FROM (" +
           version_parts(as_is, as_is) + ") v WHERE metric NOT IN (" + counts + ")";
}

// Bucket numbers rise with the value, negatives included. This needs kBucketOffset above 3 *
// kBucketsPerDecade: log10(0.001) is -3, and a smaller offset would bring small positive values to
// 0 or below.
long bucket_of(double x) {
    if (x >= 0.001) return kBucketOffset + static_cast<long>(std::floor(kBucketsPerDecade * std::log10(x)));
    if (x <= -0.001) return -kBucketOffset - static_cast<long>(std::floor(kBucketsPerDecade * std::log10(-x)));
    return 0;
}

// Bucket kBucketOffset has k = 0 and runs from 1 to 10^(1 / kBucketsPerDecade). Negative buckets
// mirror this, so their low end is the one farther from zero and takes k + 1. Bucket 0 holds what
// lies between -0.001 and 0.001 and is given as 0.
double bucket_low(long bucket) {
    if (bucket == 0) return 0;
    const double k = static_cast<double>(std::labs(bucket) - kBucketOffset);
    return bucket > 0 ? std::pow(10.0, k / kBucketsPerDecade) : -std::pow(10.0, (k + 1) / kBucketsPerDecade);
}

double bucket_high(long bucket) {
    if (bucket == 0) return 0;
    const double k = static_cast<double>(std::labs(bucket) - kBucketOffset);
    return bucket > 0 ? std::pow(10.0, (k + 1) / kBucketsPerDecade) : -std::pow(10.0, k / kBucketsPerDecade);
}

// 2 lo hi / (lo + hi): as far, relatively, from either end of the bucket.
double bucket_estimate(long bucket) {
    if (bucket == 0) return 0;
    // The ends of a negative bucket swap in size, which the symmetric formula allows. Ends of 1
    // and 1.1 would give 2.2 / 2.1 = 1.0476, about 4.76 % from either.
    const double lo = std::fabs(bucket_low(bucket)), hi = std::fabs(bucket_high(bucket));
    const double e = 2 * lo * hi / (lo + hi);
    return bucket > 0 ? e : -e;
}

// The largest relative error of bucket_estimate outside bucket 0. It is the same for every such
// bucket, as hi / lo is gamma throughout; a gamma of 1.1 would give 0.1 / 2.1, about 4.76 %.
double bucket_error() {
    const double gamma = std::pow(10.0, 1.0 / kBucketsPerDecade);
    return (gamma - 1) / (gamma + 1);
}

}  // namespace report
