// Per application version: times, processors used and claimed, peaks,
// deadline slack and lateness; the bounds they suggest for work units.
#include <algorithm>

#include "db/summary_sql.h"
#include "summaries.h"

namespace report_html {

int64_t Version::count(const std::string& metric) const {
    auto it = metrics.find(metric);
    return it == metrics.end() ? 0 : it->second.total();
}

BucketCounts Application::merged(const std::string& metric) const {
    BucketCounts all;
    for (const Version* v : versions) {
        auto it = v->metrics.find(metric);
        if (it != v->metrics.end()) all.merge(it->second);
    }
    return all;
}

VersionSummaries read_versions(QueryRunner& db) {
    VersionSummaries s;
    std::map<std::tuple<std::string, std::string, std::string, std::string>, size_t> index;
    for (const TextRow& r : db.rows("SELECT project, app_name, platform, plan_class, metric, bucket, n "
                                    "FROM sum_versions WHERE n <> 0")) {
        auto key = std::make_tuple(text_at(r, 0), text_at(r, 1), text_at(r, 2), text_at(r, 3));
        auto [it, fresh] = index.emplace(key, s.versions.size());
        if (fresh) s.versions.push_back({text_at(r, 0), text_at(r, 1), text_at(r, 2), text_at(r, 3), {}});
        s.versions[it->second].metrics[text_at(r, 4)].add(static_cast<long>(number_at(r, 5)),
                                                          static_cast<int64_t>(number_at(r, 6)));
    }
    std::stable_sort(s.versions.begin(), s.versions.end(), [](const Version& a, const Version& b) {
        return a.count("followed") > b.count("followed");
    });
    // The friendly name most of an application's results carry (the
    // greatest on a tie, bytewise, alike on both databases): a host that
    // names it otherwise does not rename it for the whole fleet.
    std::map<std::pair<std::string, std::string>, std::pair<double, std::string>> names;
    for (const TextRow& r : db.rows("SELECT project, app_name, app_friendly, n FROM sum_friendly_names WHERE n > 0")) {
        auto& best = names[{text_at(r, 0), text_at(r, 1)}];
        best = std::max(best, std::make_pair(number_at(r, 3), text_at(r, 2)));
    }
    std::map<std::pair<std::string, std::string>, size_t> apps;
    for (const Version& v : s.versions) {
        auto [it, fresh] = apps.emplace(std::make_pair(v.project, v.app), s.apps.size());
        if (fresh) s.apps.push_back({v.project, v.app, names[{v.project, v.app}].second, {}, 0});
        s.apps[it->second].versions.push_back(&v);
        s.apps[it->second].followed += v.count("followed");
    }
    std::stable_sort(s.apps.begin(), s.apps.end(),
                     [](const Application& a, const Application& b) { return a.followed > b.followed; });
    return s;
}

namespace {

std::string shown(const std::string& text) { return text.empty() ? "(unknown)" : text; }

std::optional<double> scaled(std::optional<double> v, double by) {
    if (v) *v /= by;
    return v;
}

}  // namespace

ReportTable versions_table(const VersionSummaries& s) {
    ReportTable t;
    t.name = "versions";
    t.title = "How long do tasks run, how many processors do they use, how much memory and disk, how late?";
    t.columns = {"project", "application", "platform", "plan class", "followed", "finished", "late", "late %",
                 "elapsed p50 (s)", "elapsed p90 (s)", "elapsed p99 (s)", "CPU time p50 (s)", "CPU time p90 (s)",
                 "CPU time p99 (s)", "CPUs used p50", "CPUs used p90", "CPUs claimed p50", "working set p50 (MiB)",
                 "working set p99 (MiB)", "slot size p50 (MiB)", "slot size p99 (MiB)", "slack p50 (h)",
                 "slack p10 (h)"};
    t.note = "One row per application version. Percentiles are estimates at the resolution of the summaries' "
             "log-scale buckets (10 per decade, within about 12 %). Late: finished after the deadline.";
    constexpr double MiB = 1024.0 * 1024.0;
    for (const Version& v : s.versions) {
        auto q = [&](const char* metric, double p) {
            auto it = v.metrics.find(metric);
            return it == v.metrics.end() ? std::nullopt : it->second.quantile(p);
        };
        const int64_t finished = v.count("finished"), late = v.count("late");
        t.rows.push_back({shown(v.project), shown(v.app), shown(v.platform), v.plan_class, cell_integer(v.count("followed")),
                          cell_integer(finished), cell_integer(late),
                          finished ? cell(100.0 * static_cast<double>(late) / static_cast<double>(finished)) : "",
                          cell(q("elapsed", 0.5)), cell(q("elapsed", 0.9)), cell(q("elapsed", 0.99)),
                          cell(q("cpu_time", 0.5)), cell(q("cpu_time", 0.9)), cell(q("cpu_time", 0.99)),
                          cell(q("used_cpus", 0.5)), cell(q("used_cpus", 0.9)), cell(q("claimed_cpus", 0.5)),
                          cell(scaled(q("working_set", 0.5), MiB)), cell(scaled(q("working_set", 0.99), MiB)),
                          cell(scaled(q("slot_size", 0.5), MiB)), cell(scaled(q("slot_size", 0.99), MiB)),
                          cell(scaled(q("slack", 0.5), 3600)), cell(scaled(q("slack", 0.1), 3600))});
    }
    return t;
}

ReportTable bounds_table(const VersionSummaries& s) {
    ReportTable t;
    t.name = "bounds";
    t.title = "Which bounds should my work units carry?";
    t.columns = {"project", "application", "bound", "suggested", "unit", "rule", "results"};
    t.note = "From the measured distributions of all versions of an application; none where fewer than " +
             std::to_string(kFewestForBound) + " results were measured. Percentiles are bucket-resolution estimates.";
    const struct {
        const char* bound;
        const char* metric;
        double quantile, factor, unit;
        const char* unit_name;
        const char* rule;
    } rules[] = {
        {"rsc_memory_bound", "working_set", 0.99, 1.5, 1024.0 * 1024.0, "MiB",
         "99th percentile of peak working set × 1.5"},
        {"rsc_disk_bound", "slot_size", 0.99, 2, 1024.0 * 1024.0, "MiB", "99th percentile of peak slot size × 2"},
        {"delay_bound", "turnaround", 0.99, 1.5, 86400, "days",
         "99th percentile of time from receipt to finish × 1.5"},
    };
    for (const Application& a : s.apps) {
        for (const auto& r : rules) {
            const BucketCounts d = a.merged(r.metric);
            std::string value;
            if (d.total() >= kFewestForBound) value = cell(scaled(d.quantile(r.quantile), r.unit / r.factor));
            t.rows.push_back({shown(a.project), shown(a.app), r.bound,
                              d.total() >= kFewestForBound ? value : "", r.unit_name,
                              d.total() >= kFewestForBound ? r.rule
                                                           : "too few results (" + std::to_string(d.total()) + " of " +
                                                                 std::to_string(kFewestForBound) + " needed)",
                              cell_integer(d.total())});
        }
    }
    return t;
}

}  // namespace report_html
