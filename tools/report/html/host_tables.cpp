// Hosts in trouble: late results, far slower than the fleet on the same
// application version, or followed results and none finished.
#include <cmath>
#include <map>

#include "summaries.h"

namespace report_html {

namespace {

constexpr int kHostsShown = 200;
// Slower by 2x or more: the elapsed time's mean bucket 10 * log10(2) above the fleet's.
constexpr double kSlowBuckets = 3.0103;

const std::string kOutliers =
    "WITH f AS (SELECT project, app_name, platform, plan_class, "
    " CAST(SUM(elapsed_buckets) AS DOUBLE PRECISION) / SUM(timed) AS fleet FROM sum_hosts WHERE timed > 0"
    " GROUP BY project, app_name, platform, plan_class HAVING SUM(timed) >= 5),"
    " h AS (SELECT s.host_id, SUM(s.followed) AS followed, SUM(s.finished) AS finished, SUM(s.late) AS late,"
    " MAX(CASE WHEN s.timed > 0 THEN CAST(s.elapsed_buckets AS DOUBLE PRECISION) / s.timed - f.fleet END) AS slow"
    " FROM sum_hosts s LEFT JOIN f ON f.project = s.project AND f.app_name = s.app_name"
    " AND f.platform = s.platform AND f.plan_class = s.plan_class GROUP BY s.host_id),"
    " o AS (SELECT host_id, followed, finished, late, slow FROM h WHERE late > 0 OR (followed >= 2 AND finished = 0)"
    " OR slow >= " + std::to_string(kSlowBuckets) + " ORDER BY late DESC, COALESCE(slow, -1000) DESC, host_id"
    " LIMIT " + std::to_string(kHostsShown) + ")";

}  // namespace

ReportTable outlier_hosts_table(QueryRunner& db) {
    ReportTable t;
    t.name = "hosts";
    t.title = "Which hosts are in trouble?";
    t.columns = {"host id", "processor model", "processors", "GPUs", "followed", "finished", "late",
                 "elapsed vs fleet (×)", "why"};
    t.note = "Hosts with late results, with tasks at least 2× slower than the fleet's on the same application "
             "version (geometric mean of elapsed times, at bucket resolution), or with 2 or more results followed "
             "and none finished; at most " + std::to_string(kHostsShown) + ", most late results first.";
    std::map<std::string, std::string> gpus;
    for (const TextRow& r : db.rows(kOutliers + " SELECT g.host_id, g.vendor, g.name, COUNT(*) FROM gpus g"
                                                " WHERE g.host_id IN (SELECT host_id FROM o)"
                                                " GROUP BY g.host_id, g.vendor, g.name ORDER BY 1, 2, 3")) {
        std::string& text = gpus[text_at(r, 0)];
        text += (text.empty() ? "" : "; ") + text_at(r, 3) + " × " + text_at(r, 1) + " " + text_at(r, 2);
    }
    for (const TextRow& r : db.rows(kOutliers + " SELECT o.host_id, hosts.p_model,"
                                                " COALESCE(hosts.system_ncpus, hosts.p_ncpus), o.followed, o.finished,"
                                                " o.late, o.slow FROM o LEFT JOIN hosts ON hosts.host_id = o.host_id"
                                                " ORDER BY o.late DESC, COALESCE(o.slow, -1000) DESC, o.host_id")) {
        const std::optional<double> slow = maybe_number_at(r, 6);
        std::string why;
        if (number_at(r, 5) > 0) why = "late results";
        if (slow && *slow >= kSlowBuckets) why += std::string(why.empty() ? "" : ", ") + "slow";
        if (number_at(r, 3) >= 2 && number_at(r, 4) == 0) why += std::string(why.empty() ? "" : ", ") + "none finished";
        t.rows.push_back({text_at(r, 0), text_at(r, 1), text_at(r, 2), gpus[text_at(r, 0)], text_at(r, 3),
                          text_at(r, 4), text_at(r, 5), slow ? cell(std::pow(10.0, *slow / 10)) : "", why});
    }
    return t;
}

}  // namespace report_html
