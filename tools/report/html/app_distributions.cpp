// Per application, for its charts: each version's bucket counts of every
// measured figure, hosts and new work per day. The most followed
// applications only, so that the page stays small however large the fleet.
#include <map>

#include "report_data.h"

namespace report_html {

namespace {

constexpr size_t kApplicationsShown = 40;

const char* const kMetrics[] = {"elapsed",     "cpu_time",  "used_cpus", "claimed_cpus",
                                "working_set", "slot_size", "slack",     "turnaround"};

void write_buckets(JsonWriter& out, const BucketCounts& counts) {
    out.begin_array();
    for (const auto& [bucket, n] : counts.buckets()) {
        if (n <= 0) continue;
        out.begin_array().value(static_cast<int64_t>(bucket)).value(n).end_array();
    }
    out.end_array();
}

}  // namespace

void write_applications(QueryRunner& db, const VersionSummaries& s, JsonWriter& out) {
    using Key = std::pair<std::string, std::string>;
    std::map<Key, double> hosts;
    for (const TextRow& r : db.rows("SELECT key1, key2, hosts FROM sum_host_counts WHERE scope = 'app'"))
        hosts[{text_at(r, 0), text_at(r, 1)}] = number_at(r, 2);
    std::map<Key, std::vector<TextRow>> new_work;
    for (const TextRow& r : db.rows("SELECT project, app_name, day, work_units FROM sum_new_work ORDER BY 1, 2, 3"))
        new_work[{text_at(r, 0), text_at(r, 1)}].push_back(r);

    out.begin_array();
    for (size_t i = 0; i < s.apps.size() && i < kApplicationsShown; ++i) {
        const Application& a = s.apps[i];
        out.begin_object();
        out.key("project").value(a.project.empty() ? "(unknown)" : a.project);
        out.key("app").value(a.app.empty() ? "(unknown)" : a.app).key("friendly").value(a.friendly);
        int64_t finished = 0, late = 0;
        for (const Version* v : a.versions) {
            finished += v->count("finished");
            late += v->count("late");
        }
        out.key("followed").value(a.followed).key("finished").value(finished).key("late").value(late);
        out.key("hosts").value(hosts[{a.project, a.app}]);
        out.key("versions").begin_array();
        for (const Version* v : a.versions) {
            out.begin_object().key("platform").value(v->platform).key("plan_class").value(v->plan_class);
            out.key("followed").value(v->count("followed")).key("finished").value(v->count("finished"));
            out.key("buckets").begin_object();
            for (const char* metric : kMetrics) {
                auto it = v->metrics.find(metric);
                if (it == v->metrics.end()) continue;
                out.key(metric);
                write_buckets(out, it->second);
            }
            out.end_object().end_object();
        }
        out.end_array();
        out.key("new_work").begin_array();
        for (const TextRow& r : new_work[{a.project, a.app}]) {
            out.begin_object().key("day").value(utc_text(number_at(r, 2) * 86400, "%Y-%m-%d"));
            out.key("count").value(number_at(r, 3)).end_object();
        }
        out.end_array();
        out.end_object();
    }
    out.end_array();
}

}  // namespace report_html
