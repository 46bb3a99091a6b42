// Per application, for its charts: each version's bucket counts of every
// measured figure, hosts and new work per day. The most followed
// applications only, so that the page stays small however large the fleet.
#include <map>

#include "report_data.h"

namespace report_html {

using report::Metric;

namespace {

// The loop below takes the first entries of s.apps as they stand, so which applications survive
// the cut rests on the order of that list.
constexpr size_t kApplicationsShown = 40;

// Charts draw 10 bins per decade: the summaries' finer buckets would
// only make the page larger.
void write_bins(JsonWriter& out, const BucketCounts& counts) {
    out.begin_array();
    // Each bin becomes a [low, high, count] triple: 5 results in bucket 10050 come out as about
    // [1.585, 1.995, 5].
    for (const BucketCounts::Bin& b : counts.coarse_bins()) out.begin_array().value(b.low).value(b.high).value(b.n).end_array();
    out.end_array();
}

}  // namespace

void write_applications(QueryRunner& db, const VersionSummaries& s, JsonWriter& out) {
    using Key = std::pair<std::string, std::string>;
    // Hosts are read per application because the hosts of its versions cannot be summed: a host
    // that ran two versions would count twice.
    std::map<Key, double> hosts;
    for (const TextRow& r : db.rows("SELECT key1, key2, hosts FROM sum_host_counts WHERE scope = 'app'"))
        hosts[{text_at(r, 0), text_at(r, 1)}] = number_at(r, 2);
    std::map<Key, std::vector<TextRow>> new_work;
    // The order by day carries over to the page, since each application's rows are appended as
    // they come.
    for (const TextRow& r : db.rows("SELECT project, app_name, day, work_units FROM sum_new_work ORDER BY 1, 2, 3"))
        new_work[{text_at(r, 0), text_at(r, 1)}].push_back(r);

    out.begin_array();
    for (size_t i = 0; i < s.apps.size() && i < kApplicationsShown; ++i) {
        const Application& a = s.apps[i];
        out.begin_object();
        // The maps are keyed by the names as stored, so an empty name turns into (unknown) only
        // here in the output; a lookup by the shown text would miss.
        out.key("project").value(a.project.empty() ? "(unknown)" : a.project);
        out.key("app").value(a.app.empty() ? "(unknown)" : a.app).key("friendly").value(a.friendly);
        int64_t finished = 0, late = 0;
        for (const Version* v : a.versions) {
            finished += v->count(Metric::finished);
            late += v->count(Metric::late);
        }
        out.key("followed").value(a.followed).key("finished").value(finished).key("late").value(late);
        // An application with no row in sum_host_counts gets 0, as operator[] makes the missing
        // entry.
        out.key("hosts").value(hosts[{a.project, a.app}]);
        out.key("versions").begin_array();
        for (const Version* v : a.versions) {
            out.begin_object().key("version").value(version_text(v->version_num));
            out.key("platform").value(v->platform).key("plan_class").value(v->plan_class);
            out.key("followed").value(v->count(Metric::followed)).key("finished").value(v->count(Metric::finished));
            out.key("buckets").begin_object();
            for (const report::MetricInfo& m : report::kMetrics) {
                auto it = v->metrics.find(m.name);
                // A metric the version has no entry for is left out of the object, rather than
                // written as an empty list.
                if (!m.charted || it == v->metrics.end()) continue;
                out.key(m.name);
                write_bins(out, it->second);
            }
            out.end_object();
            // Processors used against claimed, as the versions table gives them.
            out.key("cpus").begin_object();
            const struct {
                const char* name;
                Metric metric;
                double q;
            } cpus[] = {{"used, median", Metric::used_cpus, 0.5}, {"used, 90th percentile", Metric::used_cpus, 0.9},
                        {"claimed, median", Metric::claimed_cpus, 0.5}};
            // The labels are the JSON keys. A quantile that gives no value leaves its key out, so
            // it cannot be mistaken for 0.
            for (const auto& c : cpus)
                if (std::optional<double> x = v->quantile(c.metric, c.q)) out.key(c.name).value(*x);
            out.end_object().end_object();
        }
        out.end_array();
        out.key("new_work").begin_array();
        for (const TextRow& r : new_work[{a.project, a.app}]) {
            // Days are whole numbers since the epoch; times 86400 they are the seconds of that
            // day's midnight, as day 2 is 172800.
            out.begin_object().key("day").value(utc_text(number_at(r, 2) * 86400, "%Y-%m-%d"));
            out.key("count").value(number_at(r, 3)).end_object();
        }
        out.end_array();
        out.end_object();
    }
    out.end_array();
}

}  // namespace report_html
