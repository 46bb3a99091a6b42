// Per application version: times, processors used and claimed, peaks,
// deadline slack and lateness; the bounds they suggest for work units.
#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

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

bool Version::exact() const {
    for (const auto& [metric, counts] : metrics)
        if (metric != "followed" && metric != "finished" && metric != "late" && counts.total() > 0 && !counts.exact())
            return false;
    return true;
}

std::string version_text(int64_t version_num) {
    if (version_num < 0) return "(unknown)";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(version_num / 100),
                  static_cast<long long>(version_num % 100));
    return buf;
}

namespace {

using VersionKey = std::tuple<std::string, std::string, int64_t, std::string, std::string>;

VersionKey key_of(const TextRow& r) {
    return {text_at(r, 0), text_at(r, 1), static_cast<int64_t>(number_at(r, 2, -1)), text_at(r, 3), text_at(r, 4)};
}

// A metric's counts in a map of them, made empty on first use.
BucketCounts& metric_of(std::map<std::string, BucketCounts>& metrics, const std::string& metric) {
    auto it = metrics.find(metric);
    if (it == metrics.end())
        it = metrics.emplace(metric, metric == "claimed_cpus" ? BucketCounts::of_millionths() : BucketCounts()).first;
    return it->second;
}

}  // namespace

VersionSummaries read_versions(QueryRunner& db) {
    VersionSummaries s;
    std::map<VersionKey, size_t> index;
    for (const TextRow& r : db.rows(std::string("SELECT project, app_name, version_num, platform, plan_class, metric, ") +
                                    kBucketPairs + " FROM sum_versions WHERE n <> 0 GROUP BY 1, 2, 3, 4, 5, 6 "
                                    "ORDER BY 1, 2, 3, 4, 5, 6")) {
        auto [it, fresh] = index.emplace(key_of(r), s.versions.size());
        if (fresh) {
            Version v;
            std::tie(v.project, v.app, v.version_num, v.platform, v.plan_class) = it->first;
            s.versions.push_back(std::move(v));
        }
        metric_of(s.versions[it->second].metrics, text_at(r, 5)).add_pairs(text_at(r, 6));
    }
    // The versions with few results: their values themselves.
    std::map<size_t, std::map<std::string, BucketCounts>> exact;
    for (const TextRow& r : db.rows(report::version_values_sql(kFewForExact))) {
        auto it = index.find(key_of(r));
        const std::optional<double> value = maybe_number_at(r, 6);
        if (it == index.end() || !value) continue;
        metric_of(exact[it->second], text_at(r, 5)).add_value(*value);
    }
    for (auto& [at, metrics] : exact)
        for (auto& [metric, counts] : metrics)
            if (counts.total() == s.versions[at].count(metric)) s.versions[at].metrics[metric] = std::move(counts);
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
    std::set<std::pair<std::string, std::string>> own;
    for (const TextRow& r : db.rows("SELECT project, app_name FROM sum_own_apps WHERE n > 0"))
        own.insert({text_at(r, 0), text_at(r, 1)});
    std::map<std::pair<std::string, std::string>, std::pair<bool, size_t>> apps;
    for (const Version& v : s.versions) {
        const auto name = std::make_pair(v.project, v.app);
        const bool measurement = own.count(name) > 0;
        std::vector<Application>& list = measurement ? s.measurement : s.apps;
        auto [it, fresh] = apps.emplace(name, std::make_pair(measurement, list.size()));
        if (fresh) list.push_back({v.project, v.app, names[name].second, {}, 0});
        list[it->second.second].versions.push_back(&v);
        list[it->second.second].followed += v.count("followed");
    }
    for (auto* list : {&s.apps, &s.measurement})
        std::stable_sort(list->begin(), list->end(),
                         [](const Application& a, const Application& b) { return a.followed > b.followed; });
    return s;
}

namespace {

std::string shown(const std::string& text) { return text.empty() ? "(unknown)" : text; }

std::optional<double> scaled(std::optional<double> v, double by) {
    if (v) *v /= by;
    return v;
}

constexpr double MiB = 1024.0 * 1024.0;

std::optional<double> quantile_of(const Version& v, const char* metric, double p) {
    auto it = v.metrics.find(metric);
    return it == v.metrics.end() ? std::nullopt : it->second.quantile(p);
}

// How exact a version's figures are, as its row says it.
std::string exactness(const Version& v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "within %.2g %%", 100 * report::bucket_error());
    return v.exact() ? "exact" : buf;
}

std::string precision_note() {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "Percentiles are nearest-rank. A version with at most %lld results shows the exact percentiles of "
                  "its results' figures; a larger one, estimates from log-scale buckets (%d per decade) within "
                  "%.2g %% of the exact value (column \"percentiles\"). Counts and claimed processors are exact.",
                  static_cast<long long>(kFewForExact), report::kBucketsPerDecade, 100 * report::bucket_error());
    return buf;
}

std::string version_label(const Version& v) {
    return shown(v.project) + " · " + shown(v.app) + " " + version_text(v.version_num) + " · " + shown(v.platform) +
           (v.plan_class.empty() ? "" : " · " + v.plan_class);
}

}  // namespace

ReportTable versions_table(const VersionSummaries& s) {
    ReportTable t;
    t.name = "versions";
    t.title = "How long do tasks run, how many processors do they use, how much memory and disk, how late?";
    t.columns = {"project", "application", "version", "platform", "plan class", "followed", "finished", "late",
                 "late %", "elapsed p50 (s)", "elapsed p90 (s)", "elapsed p99 (s)", "CPU time p50 (s)",
                 "CPU time p90 (s)", "CPU time p99 (s)", "CPUs used p50", "CPUs used p90", "CPUs claimed p50",
                 "working set p50 (MiB)", "working set p99 (MiB)", "slot size p50 (MiB)", "slot size p99 (MiB)",
                 "slack p50 (h)", "slack p10 (h)", "percentiles"};
    t.view_columns = {"version", "results", "late %", "elapsed p50 (s)", "elapsed p90 (s)", "CPU time p50 (s)",
                      "CPUs used / claimed (p50)", "working set p99 (MiB)", "slot size p99 (MiB)"};
    t.note = "One row per application version (number, platform, plan class). " + precision_note() +
             " Late: finished after the deadline.";
    for (const Version& v : s.versions) {
        bool observed = false;
        for (const Application& a : s.apps)
            if (a.project == v.project && a.app == v.app) observed = true;
        if (!observed) continue;  // the measurement's own: a section of its own
        auto q = [&](const char* metric, double p) { return quantile_of(v, metric, p); };
        const int64_t finished = v.count("finished"), late = v.count("late");
        const std::string late_share =
            finished ? cell(100.0 * static_cast<double>(late) / static_cast<double>(finished)) : "";
        t.rows.push_back({shown(v.project), shown(v.app), version_text(v.version_num), shown(v.platform),
                          v.plan_class, cell_integer(v.count("followed")), cell_integer(finished), cell_integer(late),
                          late_share, cell_figure(q("elapsed", 0.5)), cell_figure(q("elapsed", 0.9)),
                          cell_figure(q("elapsed", 0.99)), cell_figure(q("cpu_time", 0.5)),
                          cell_figure(q("cpu_time", 0.9)), cell_figure(q("cpu_time", 0.99)),
                          cell_figure(q("used_cpus", 0.5)), cell_figure(q("used_cpus", 0.9)),
                          cell_figure(q("claimed_cpus", 0.5)), cell_figure(scaled(q("working_set", 0.5), MiB)),
                          cell_figure(scaled(q("working_set", 0.99), MiB)),
                          cell_figure(scaled(q("slot_size", 0.5), MiB)), cell_figure(scaled(q("slot_size", 0.99), MiB)),
                          cell_figure(scaled(q("slack", 0.5), 3600)), cell_figure(scaled(q("slack", 0.1), 3600)),
                          exactness(v)});
        const std::string used = cell_figure(q("used_cpus", 0.5)), claimed = cell_figure(q("claimed_cpus", 0.5));
        t.view_rows.push_back({version_label(v), cell_integer(v.count("followed")), late_share,
                               cell_figure(q("elapsed", 0.5)), cell_figure(q("elapsed", 0.9)),
                               cell_figure(q("cpu_time", 0.5)),
                               (used.empty() ? "–" : used) + " / " + (claimed.empty() ? "–" : claimed),
                               cell_figure(scaled(q("working_set", 0.99), MiB)),
                               cell_figure(scaled(q("slot_size", 0.99), MiB))});
    }
    return t;
}

ReportTable measurement_table(const VersionSummaries& s) {
    ReportTable t;
    t.name = "measurement";
    t.title = "What does the measurement cost the hosts?";
    t.columns = {"project", "application", "version", "platform", "plan class", "followed", "finished",
                 "elapsed p50 (s)", "elapsed p90 (s)", "CPU time p50 (s)", "CPU time p90 (s)", "CPU time p99 (s)",
                 "CPUs used p50", "CPUs used p90", "working set p50 (MiB)", "working set p99 (MiB)",
                 "slot size p50 (MiB)", "slot size p99 (MiB)", "percentiles"};
    t.note = "The task's own application: a result whose output file is the uploaded one (BOINC names it after "
             "its result) marks its application as the measurement, shown here and not among the observed "
             "applications. " + precision_note();
    for (const Application& a : s.measurement)
        for (const Version* v : a.versions) {
            auto q = [&](const char* metric, double p) { return quantile_of(*v, metric, p); };
            t.rows.push_back({shown(v->project), shown(v->app), version_text(v->version_num), shown(v->platform),
                              v->plan_class, cell_integer(v->count("followed")), cell_integer(v->count("finished")),
                              cell_figure(q("elapsed", 0.5)), cell_figure(q("elapsed", 0.9)),
                              cell_figure(q("cpu_time", 0.5)), cell_figure(q("cpu_time", 0.9)),
                              cell_figure(q("cpu_time", 0.99)), cell_figure(q("used_cpus", 0.5)),
                              cell_figure(q("used_cpus", 0.9)), cell_figure(scaled(q("working_set", 0.5), MiB)),
                              cell_figure(scaled(q("working_set", 0.99), MiB)),
                              cell_figure(scaled(q("slot_size", 0.5), MiB)),
                              cell_figure(scaled(q("slot_size", 0.99), MiB)), exactness(*v)});
        }
    return t;
}

ReportTable bounds_table(const VersionSummaries& s) {
    ReportTable t;
    t.name = "bounds";
    t.title = "Which bounds should my work units carry?";
    t.columns = {"project", "application", "bound", "suggested", "unit", "rule", "results"};
    t.note = "From the measured distributions of all versions of an application; none where fewer than " +
             std::to_string(kFewestForBound) + " results were measured. " + precision_note();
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
            if (d.total() >= kFewestForBound) value = cell_figure(scaled(d.quantile(r.quantile), r.unit / r.factor));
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
