// Hosts in trouble: late results, far slower than the fleet on the same
// application version, or followed results and none finished.
#include <cmath>
#include <vector>

#include "db/metrics.h"
#include "db/summary_sql.h"
#include "summaries.h"

namespace report_html {

namespace {

constexpr int kHostsShown = 200;
// Slower by 2x or more: the elapsed time's mean bucket log10(2) decades above the fleet's.
const double kSlowBuckets = report::kBucketsPerDecade * std::log10(2.0);

// A host's mean elapsed bucket on a version, as sum_hosts_speed indexes it.
const std::string kMean = "CAST(s.elapsed_buckets AS DOUBLE PRECISION) / s.timed";
const std::string kVersionIs = "s.project = f.project AND s.app_name = f.app_name AND s.version_num = f.version_num"
                               " AND s.platform = f.platform AND s.plan_class = f.plan_class";
const std::string kShown = std::to_string(kHostsShown);

// Reads a bounded part of the summaries: the fleet's mean per version from
// sum_versions (elapsed >= 1 s is bucket >= kBucketOffset, as sum_hosts times them),
// then as candidates only the hosts that can rank among those shown: the
// most late (down to the last one shown, with its ties); when fewer are
// late than are shown, also the slowest per version above the threshold
// (down to the last one shown of each version, with ties) and the first
// hosts with none finished (they have no elapsed time, so they rank after
// every slow host, by host id).
const std::string kFewLate = " AND (SELECT COUNT(*) FROM (SELECT 1 FROM sum_host_totals WHERE late > 0 LIMIT " +
                             kShown + ") l) < " + kShown;
const std::string kOutliers =
    "WITH f AS (SELECT project, app_name, version_num, platform, plan_class,"
    " CAST(SUM(bucket * n) AS DOUBLE PRECISION) / SUM(n) AS fleet FROM sum_versions"
    " WHERE metric = '" + std::string(report::name_of(report::Metric::elapsed)) +
    "' AND bucket >= " + std::to_string(report::kBucketOffset) +
    " AND " + report::observed_app_sql("sum_versions") +
    " GROUP BY project, app_name, version_num, platform, plan_class"
    " HAVING SUM(n) >= 5),"
    " v AS (SELECT f.*, (SELECT " + kMean + " FROM sum_hosts s WHERE " + kVersionIs + " AND s.timed > 0"
    " ORDER BY " + kMean + " DESC LIMIT 1 OFFSET " + std::to_string(kHostsShown - 1) + ") AS cut FROM f),"
    " c AS (SELECT host_id FROM sum_host_totals WHERE late > 0 AND late >= COALESCE((SELECT late FROM"
    " sum_host_totals WHERE late > 0 ORDER BY late DESC LIMIT 1 OFFSET " + std::to_string(kHostsShown - 1) + "), 1)"
    " UNION SELECT s.host_id FROM v f JOIN sum_hosts s ON " + kVersionIs + " WHERE s.timed > 0"
    // A little below the threshold: the rule itself is applied below, as `slow`.
    " AND " + kMean + " >= f.fleet + " + std::to_string(kSlowBuckets - 1e-6) + " AND " + kMean +
    " >= COALESCE(f.cut, f.fleet)" + kFewLate +
    " UNION SELECT host_id FROM (SELECT host_id FROM sum_host_totals WHERE followed >= 2 AND finished = 0"
    " ORDER BY host_id LIMIT " + kShown + ") u WHERE true" + kFewLate + "),"
    // CROSS JOIN: SQLite walks the candidates, not every host. Each
    // candidate's slowness by its own rows (a subquery per host): joined,
    // PostgreSQL may walk every host's rows once per candidate instead.
    " h AS (SELECT t.host_id, t.followed, t.finished, t.late, (SELECT MAX(" + kMean + " - f.fleet) FROM sum_hosts s"
    " JOIN f ON " + kVersionIs + " WHERE s.host_id = t.host_id AND s.timed > 0) AS slow"
    " FROM c CROSS JOIN sum_host_totals t WHERE t.host_id = c.host_id),"
    " o AS (SELECT host_id, followed, finished, late, slow FROM h WHERE late > 0 OR (followed >= 2 AND finished = 0)"
    " OR slow >= " + std::to_string(kSlowBuckets) + " ORDER BY late DESC, COALESCE(slow, -1000) DESC, host_id"
    " LIMIT " + kShown + ")";

}  // namespace

ReportTable outlier_hosts_table(QueryRunner& db) {
    ReportTable t;
    t.title = "Which hosts are in trouble?";
    t.columns = {"host id", "processor model", "processors", "GPUs", "followed", "finished", "late",
                 "elapsed vs fleet (×)", "why"};
    t.note = "Hosts with late results, with tasks at least 2× slower than the fleet's on the same application "
             "version (geometric mean of elapsed times, at bucket resolution), or with 2 or more results followed "
             "and none finished (the measurement's own results left out); at most " + std::to_string(kHostsShown) +
             ", most late results first.";
    // One statement: the candidates are worked out once, each host's GPUs
    // come as extra rows of the same host, in a row.
    const std::vector<TextRow> rows =
        db.rows(kOutliers + " SELECT o.host_id, hosts.p_model, COALESCE(hosts.system_ncpus, hosts.p_ncpus),"
                            " o.followed, o.finished, o.late, o.slow, g.vendor, g.name, g.n FROM o"
                            " LEFT JOIN hosts ON hosts.host_id = o.host_id"
                            " LEFT JOIN (SELECT host_id, vendor, name, COUNT(*) AS n FROM gpus"
                            " WHERE host_id IN (SELECT host_id FROM o) GROUP BY host_id, vendor, name) g"
                            " ON g.host_id = o.host_id"
                            " ORDER BY o.late DESC, COALESCE(o.slow, -1000) DESC, o.host_id, g.vendor, g.name");
    for (size_t i = 0; i < rows.size(); ++i) {
        const TextRow& r = rows[i];
        std::string gpus;
        for (size_t j = i; j < rows.size() && text_at(rows[j], 0) == text_at(r, 0); i = j++) {
            if (!rows[j][9]) continue;  // no GPU
            gpus += (gpus.empty() ? "" : "; ") + text_at(rows[j], 9) + " × " + text_at(rows[j], 7) + " " +
                    text_at(rows[j], 8);
        }
        const std::optional<double> slow = maybe_number_at(r, 6);
        std::string why;
        if (number_at(r, 5) > 0) why = "late results";
        if (slow && *slow >= kSlowBuckets) why += std::string(why.empty() ? "" : ", ") + "slow";
        if (number_at(r, 3) >= 2 && number_at(r, 4) == 0) why += std::string(why.empty() ? "" : ", ") + "none finished";
        t.rows.push_back({text_at(r, 0), text_at(r, 1), text_at(r, 2), gpus, text_at(r, 3), text_at(r, 4),
                          text_at(r, 5), slow ? cell(std::pow(10.0, *slow / report::kBucketsPerDecade)) : "", why});
    }
    return t;
}

}  // namespace report_html
