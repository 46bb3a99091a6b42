// Per application version: times, processors used and claimed, peaks,
// deadline slack and lateness; the bounds they suggest for work units.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <tuple>

#include "db/summary_sql.h"
#include "summaries.h"

namespace report_html {

using report::Metric;
using report::name_of;

// A metric gets an entry when a row for it is read, so a missing entry means zero.
int64_t Version::count(Metric metric) const {
    auto it = metrics.find(name_of(metric));
    return it == metrics.end() ? 0 : it->second.total();
}

// No value when the version has no entry for the metric; cell_figure turns that into an empty
// cell.
std::optional<double> Version::quantile(Metric metric, double p) const {
    auto it = metrics.find(name_of(metric));
    return it == metrics.end() ? std::nullopt : it->second.quantile(p);
}

// Adds up the distributions of the versions, so that a percentile is taken over all the results
// together; the versions' own percentiles could not be combined into it.
BucketCounts Application::merged(Metric metric) const {
    BucketCounts all;
    for (const Version* v : versions) {
        auto it = v->metrics.find(name_of(metric));
        if (it != v->metrics.end()) all.merge(it->second);
    }
    return all;
}

namespace {

// Tells plain tallies from metrics with measured values. A name that is not in the list is taken
// for one with values.
bool is_count(const std::string& metric) {
    for (const report::MetricInfo& m : report::kMetrics)
        if (metric == m.name) return m.kind == report::MetricKind::count;
    return false;
}

}  // namespace

// Tallies are skipped, as no percentile is shown for them. One metric still held as an estimate
// makes the whole version inexact; a version without any values is exact.
bool Version::exact() const {
    for (const auto& [metric, counts] : metrics)
        if (!is_count(metric) && counts.total() > 0 && !counts.exact()) return false;
    return true;
}

// The remainder keeps two digits, so 705 reads 7.05 and not 7.5. Any negative number reads as
// unknown, not just -1.
std::string version_text(int64_t version_num) {
    if (version_num < 0) return "(unknown)";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(version_num / 100),
                  static_cast<long long>(version_num % 100));
    return buf;
}

namespace {

using VersionKey = std::tuple<std::string, std::string, int64_t, std::string, std::string>;

// Both queries of read_versions must give these five columns first and in this order, or the exact
// values would not find their version. A missing version number falls back to -1, the default of
// Version.
VersionKey key_of(const TextRow& r) {
    return {text_at(r, 0), text_at(r, 1), static_cast<int64_t>(number_at(r, 2, -1)), text_at(r, 3), text_at(r, 4)};
}

// A metric's counts in a map of them, made empty on first use.
BucketCounts& metric_of(std::map<std::string, BucketCounts>& metrics, const std::string& metric) {
    // The kind of counts is settled when the entry is made. operator[] would give claimed
    // processors the default kind, so each new entry has to come through here.
    auto it = metrics.find(metric);
    if (it == metrics.end())
        it = metrics.emplace(metric, metric == name_of(Metric::claimed_cpus) ? BucketCounts::of_millionths()
                                                                             : BucketCounts()).first;
    return it->second;
}

}  // namespace

// Reads the buckets of each version, swaps in exact values for the small ones, sorts, and then
// groups the versions into applications. The grouping has to come last, because applications point
// into `versions`: sorting or growing that vector afterwards would leave them on the wrong version
// or on none. Moving the result keeps the pointers good, but the applications of a copy would
// still point into the original.
VersionSummaries read_versions(QueryRunner& db) {
    VersionSummaries s;
    // Holds places rather than pointers, as the vector is still growing.
    std::map<VersionKey, size_t> index;
    for (const TextRow& r : db.rows(std::string("SELECT project, app_name, version_num, platform, plan_class, metric, ") +
                                    kBucketPairs + " FROM sum_versions WHERE n <> 0 GROUP BY 1, 2, 3, 4, 5, 6 "
                                    "ORDER BY 1, 2, 3, 4, 5, 6")) {
        // The size before push_back is the place a new version will get; for a known key emplace
        // changes nothing and `it` leads to the earlier place.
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
    // The values are gathered apart from the buckets, because whether they are complete is known
    // only after the last row.
    for (const TextRow& r : db.rows(report::version_values_sql(kFewForExact))) {
        auto it = index.find(key_of(r));
        const std::optional<double> value = maybe_number_at(r, 6);
        // Skips a row without a number, and a version that has no buckets to replace.
        if (it == index.end() || !value) continue;
        metric_of(exact[it->second], text_at(r, 5)).add_value(*value);
    }
    // Values replace the buckets only when there are as many of them as the buckets counted. With
    // 20 counted and 19 values read, that metric keeps its buckets, and the version is not called
    // exact on the strength of a partial set.
    for (auto& [at, metrics] : exact)
        for (auto& [metric, counts] : metrics)
            if (auto it = s.versions[at].metrics.find(metric);
                it != s.versions[at].metrics.end() && it->second.total() == counts.total())
                it->second = std::move(counts);
    // Stable, so that versions with equally many results keep the query's order (project,
    // application, number, platform, plan class) and the rows do not change places between runs.
    std::stable_sort(s.versions.begin(), s.versions.end(), [](const Version& a, const Version& b) {
        return a.count(Metric::followed) > b.count(Metric::followed);
    });
    // The friendly name most of an application's results carry (the
    // greatest on a tie, bytewise, alike on both databases): a host that
    // names it otherwise does not rename it for the whole fleet.
    std::map<std::pair<std::string, std::string>, std::pair<double, std::string>> names;
    for (const TextRow& r : db.rows("SELECT project, app_name, app_friendly, n FROM sum_friendly_names WHERE n > 0")) {
        auto& best = names[{text_at(r, 0), text_at(r, 1)}];
        // Pairs compare by count first and by name second: (5, "B") wins over (5, "A") and over
        // (4, "Z").
        best = std::max(best, std::make_pair(number_at(r, 3), text_at(r, 2)));
    }
    // One row with a count is enough to set an application apart as the measurement's own.
    std::set<std::pair<std::string, std::string>> own;
    for (const TextRow& r : db.rows("SELECT project, app_name FROM sum_own_apps WHERE n > 0"))
        own.insert({text_at(r, 0), text_at(r, 1)});
    std::map<std::pair<std::string, std::string>, std::pair<bool, size_t>> apps;
    for (const Version& v : s.versions) {
        const auto name = std::make_pair(v.project, v.app);
        const bool measurement = own.count(name) > 0;
        std::vector<Application>& list = measurement ? s.measurement : s.apps;
        // The place in its list is kept, not a pointer, since push_back may move the applications.
        auto [it, fresh] = apps.emplace(name, std::make_pair(measurement, list.size()));
        if (fresh) list.push_back({v.project, v.app, names[name].second, {}, 0});
        // The versions arrive already sorted, so those of each application are most followed first
        // without a sort of their own.
        list[it->second.second].versions.push_back(&v);
        list[it->second.second].followed += v.count(Metric::followed);
    }
    // This sort has to wait until the loop is done, because it changes the places that `apps`
    // holds.
    for (auto* list : {&s.apps, &s.measurement})
        std::stable_sort(list->begin(), list->end(),
                         [](const Application& a, const Application& b) { return a.followed > b.followed; });
    return s;
}

namespace {

std::string shown(const std::string& text) { return text.empty() ? "(unknown)" : text; }

// Divides, so `by` is the size of the wanted unit: 7200 seconds by 3600 gives 2 hours. A missing
// value stays missing.
std::optional<double> scaled(std::optional<double> v, double by) {
    if (v) *v /= by;
    return v;
}

constexpr double MiB = 1024.0 * 1024.0;

// How exact a version's figures are, as its row says it.
std::string exactness(const Version& v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "within %.2g %%", 100 * report::bucket_error());
    return v.exact() ? "exact" : buf;
}

std::string precision_note() {
    // The numbers come from the constants the code works with, so the note follows when one of
    // them changes.
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "Percentiles are nearest-rank. A version with at most %lld results shows the exact percentiles of "
                  "its results' figures; a larger one, estimates from log-scale buckets (%d per decade) within "
                  "%.2g %% of the exact value (column \"percentiles\"). Counts and claimed processors are exact.",
                  static_cast<long long>(kFewForExact), report::kBucketsPerDecade, 100 * report::bucket_error());
    return buf;
}

// Puts the whole key in one cell for the views. An empty project, application or platform reads
// "(unknown)", while an empty plan class is simply left out.
std::string version_label(const Version& v) {
    return shown(v.project) + " · " + shown(v.app) + " " + version_text(v.version_num) + " · " + shown(v.platform) +
           (v.plan_class.empty() ? "" : " · " + v.plan_class);
}

}  // namespace

namespace {

// A column of a versions table: its title and how a version's cell is made.
struct VersionColumn {
    std::string title;
    std::function<std::string(const Version&)> cell;
};

VersionColumn text(const char* title, std::function<std::string(const Version&)> cell) {
    return {title, std::move(cell)};
}

VersionColumn counted(const char* title, Metric metric) {
    // The metric is captured by value, because the column lists outlive this call.
    return {title, [metric](const Version& v) { return cell_integer(v.count(metric)); }};
}

// A percentile, in the column's unit (`per` of the metric's own).
VersionColumn percentile(const char* title, Metric metric, double p, double per = 1) {
    // Also captured by value. The quantile comes in the metric's own unit and is divided by `per`,
    // so 3600 shows seconds as hours and MiB shows bytes as MiB.
    return {title, [=](const Version& v) { return cell_figure(scaled(v.quantile(metric, p), per)); }};
}

std::string late_share(const Version& v) {
    // A share of the finished results, not of the followed ones: 3 late of 40 finished gives 7.5.
    // With none finished the cell is empty, which also keeps the division from meeting a zero.
    const int64_t finished = v.count(Metric::finished), late = v.count(Metric::late);
    return finished ? cell(100.0 * static_cast<double>(late) / static_cast<double>(finished)) : "";
}

std::string used_and_claimed(const Version& v) {
    // A dash stands for a missing side, so that "– / 1" still shows which of the two figures is
    // there.
    const std::string used = cell_figure(v.quantile(Metric::used_cpus, 0.5));
    const std::string claimed = cell_figure(v.quantile(Metric::claimed_cpus, 0.5));
    return (used.empty() ? "–" : used) + " / " + (claimed.empty() ? "–" : claimed);
}

// These columns are copied into the lists below and must stay above them: constants of one file
// are initialised in the order they are defined, and a list placed earlier would copy columns not
// yet made.
const VersionColumn kProject = text("project", [](const Version& v) { return shown(v.project); });
const VersionColumn kApplication = text("application", [](const Version& v) { return shown(v.app); });
const VersionColumn kVersion = text("version", [](const Version& v) { return version_text(v.version_num); });
const VersionColumn kPlatform = text("platform", [](const Version& v) { return shown(v.platform); });
const VersionColumn kPlanClass = text("plan class", [](const Version& v) { return v.plan_class; });
const VersionColumn kExactness = text("percentiles", exactness);

// A low slack is the bad end, so slack is shown at p10 where times and sizes are shown at p90 or
// p99.
const std::vector<VersionColumn> kVersionColumns = {
    kProject, kApplication, kVersion, kPlatform, kPlanClass,
    counted("followed", Metric::followed), counted("finished", Metric::finished), counted("late", Metric::late),
    text("late %", late_share),
    percentile("elapsed p50 (s)", Metric::elapsed, 0.5), percentile("elapsed p90 (s)", Metric::elapsed, 0.9),
    percentile("elapsed p99 (s)", Metric::elapsed, 0.99),
    percentile("CPU time p50 (s)", Metric::cpu_time, 0.5), percentile("CPU time p90 (s)", Metric::cpu_time, 0.9),
    percentile("CPU time p99 (s)", Metric::cpu_time, 0.99),
    percentile("CPUs used p50", Metric::used_cpus, 0.5), percentile("CPUs used p90", Metric::used_cpus, 0.9),
    percentile("CPUs claimed p50", Metric::claimed_cpus, 0.5),
    percentile("working set p50 (MiB)", Metric::working_set, 0.5, MiB),
    percentile("working set p99 (MiB)", Metric::working_set, 0.99, MiB),
    percentile("slot size p50 (MiB)", Metric::slot_size, 0.5, MiB),
    percentile("slot size p99 (MiB)", Metric::slot_size, 0.99, MiB),
    percentile("slack p50 (h)", Metric::slack, 0.5, 3600), percentile("slack p10 (h)", Metric::slack, 0.1, 3600),
    kExactness,
};

// What the page shows first of the versions table.
const std::vector<VersionColumn> kVersionView = {
    text("version", version_label), counted("results", Metric::followed), text("late %", late_share),
    percentile("elapsed p50 (s)", Metric::elapsed, 0.5), percentile("elapsed p90 (s)", Metric::elapsed, 0.9),
    percentile("CPU time p50 (s)", Metric::cpu_time, 0.5), text("CPUs used / claimed (p50)", used_and_claimed),
    percentile("working set p99 (MiB)", Metric::working_set, 0.99, MiB),
    percentile("slot size p99 (MiB)", Metric::slot_size, 0.99, MiB),
};

// Lateness and slack are not among these columns, and the table has no shorter view.
const std::vector<VersionColumn> kMeasurementColumns = {
    kProject, kApplication, kVersion, kPlatform, kPlanClass,
    counted("followed", Metric::followed), counted("finished", Metric::finished),
    percentile("elapsed p50 (s)", Metric::elapsed, 0.5), percentile("elapsed p90 (s)", Metric::elapsed, 0.9),
    percentile("CPU time p50 (s)", Metric::cpu_time, 0.5), percentile("CPU time p90 (s)", Metric::cpu_time, 0.9),
    percentile("CPU time p99 (s)", Metric::cpu_time, 0.99),
    percentile("CPUs used p50", Metric::used_cpus, 0.5), percentile("CPUs used p90", Metric::used_cpus, 0.9),
    percentile("working set p50 (MiB)", Metric::working_set, 0.5, MiB),
    percentile("working set p99 (MiB)", Metric::working_set, 0.99, MiB),
    percentile("slot size p50 (MiB)", Metric::slot_size, 0.5, MiB),
    percentile("slot size p99 (MiB)", Metric::slot_size, 0.99, MiB),
    kExactness,
};

// Titles and cells are both made by walking the same list, so a column added or moved there keeps
// its title above its own figures.
std::vector<std::string> titles(const std::vector<VersionColumn>& columns) {
    std::vector<std::string> out;
    for (const VersionColumn& c : columns) out.push_back(c.title);
    return out;
}

std::vector<std::string> cells(const std::vector<VersionColumn>& columns, const Version& v) {
    std::vector<std::string> out;
    for (const VersionColumn& c : columns) out.push_back(c.cell(v));
    return out;
}

// Not the measurement's own, which has a section of its own.
bool observed(const VersionSummaries& s, const Version& v) {
    // Matches by project and name against `apps`, which read_versions fills with just the
    // applications that are not the measurement's own.
    for (const Application& a : s.apps)
        if (a.project == v.project && a.app == v.app) return true;
    return false;
}

// A figure suggested from a version's measured distribution, none below
// kFewestForBound results.
VersionColumn suggested(const char* title, Metric metric, double p, double factor) {
    // The quantile is to be multiplied by `factor`, but scaled() divides, hence 1 / factor: with a
    // factor of 3, a percentile of 600 divided by 1/3 gives 1800. Exactly 20 results are enough;
    // 19 leave the cell empty.
    return {title, [=](const Version& v) {
                const auto it = v.metrics.find(name_of(metric));
                if (it == v.metrics.end() || it->second.total() < kFewestForBound) return std::string();
                return cell_figure(scaled(it->second.quantile(p), 1 / factor));
            }};
}

// Shared by the columns and the note of limits_table, so that the note names the columns as they
// are titled.
const char* const kSuggestedEstimate = "suggested rsc_fpops_est";
const char* const kSuggestedBound = "suggested rsc_fpops_bound";

// Quantile 1 is the maximum: a single result that came up to its limit shows there, while p99 may
// pass over it. The suggested estimate is the plain median, the suggested bound three times p99.
const std::vector<VersionColumn> kLimitColumns = {
    kProject, kApplication, kVersion, kPlatform, kPlanClass,
    counted("results with limits", Metric::fpops_est),
    percentile("estimate error p10", Metric::estimate_error, 0.1),
    percentile("estimate error p50", Metric::estimate_error, 0.5),
    percentile("estimate error p90", Metric::estimate_error, 0.9),
    percentile("time limit p99", Metric::time_limit, 0.99), percentile("time limit max", Metric::time_limit, 1),
    percentile("memory bound p99", Metric::memory_limit, 0.99), percentile("memory bound max", Metric::memory_limit, 1),
    percentile("disk bound p99", Metric::disk_limit, 0.99), percentile("disk bound max", Metric::disk_limit, 1),
    percentile("rsc_fpops_est in force (p50)", Metric::fpops_est, 0.5),
    suggested(kSuggestedEstimate, Metric::fpops_used, 0.5, 1),
    percentile("rsc_fpops_bound in force (p50)", Metric::fpops_bound, 0.5),
    suggested(kSuggestedBound, Metric::fpops_used, 0.99, 3),
    kExactness,
};

// The suggested columns are made a second time here with the same arguments as above. A change to
// a quantile or factor belongs in both lists, or the page's first view and the CSV would disagree.
const std::vector<VersionColumn> kLimitView = {
    text("version", version_label), counted("results with limits", Metric::fpops_est),
    percentile("estimate error p50", Metric::estimate_error, 0.5),
    percentile("estimate error p90", Metric::estimate_error, 0.9),
    percentile("time limit max", Metric::time_limit, 1), percentile("memory bound max", Metric::memory_limit, 1),
    percentile("disk bound max", Metric::disk_limit, 1),
    percentile("rsc_fpops_est in force (p50)", Metric::fpops_est, 0.5),
    suggested(kSuggestedEstimate, Metric::fpops_used, 0.5, 1),
    suggested(kSuggestedBound, Metric::fpops_used, 0.99, 3),
};

// One row per observed version, in the table and in its first view.
void add_observed_versions(ReportTable& t, const VersionSummaries& s, const std::vector<VersionColumn>& columns,
                           const std::vector<VersionColumn>& view) {
    // The full row and the view row are added in the same pass, so that equal positions in `rows`
    // and `view_rows` are the same version. The page depends on this to find the columns behind a
    // row of the view.
    for (const Version& v : s.versions) {
        if (!observed(s, v)) continue;
        t.rows.push_back(cells(columns, v));
        t.view_rows.push_back(cells(view, v));
    }
}

}  // namespace

ReportTable versions_table(const VersionSummaries& s) {
    ReportTable t;
    t.title = "How long do tasks run, how many processors do they use, how much memory and disk, how late?";
    t.columns = titles(kVersionColumns);
    t.view_columns = titles(kVersionView);
    t.note = "One row per application version (number, platform, plan class). " + precision_note() +
             " Late: finished after the deadline.";
    add_observed_versions(t, s, kVersionColumns, kVersionView);
    return t;
}

ReportTable limits_table(const VersionSummaries& s) {
    ReportTable t;
    t.title = "How far off are the client's estimates, and how close do results come to their bounds?";
    t.columns = titles(kLimitColumns);
    t.view_columns = titles(kLimitView);
    t.note = "One row per application version, from each result's work unit (rsc_fpops_est, rsc_fpops_bound, "
             "rsc_memory_bound, rsc_disk_bound) and its version's flops as the client has them; results from "
             "older tasks carry none. Estimate error: elapsed ÷ (rsc_fpops_est ÷ flops), the client's own "
             "estimate, of the results that ended well (1: right; 3: they take three times what the client "
             "expects). Time limit: elapsed ÷ (rsc_fpops_bound ÷ flops), a limit under 120 s raised to 12 hours "
             "as the client does; at 1 the client aborts the result (exit status 197). Memory and disk bound: "
             "peak working set ÷ rsc_memory_bound, peak slot size ÷ rsc_disk_bound. " +
             std::string(kSuggestedEstimate) + " = median of elapsed × flops of the results that ended well (the "
             "client's estimate is then right for half of them); " + kSuggestedBound +
             " = 99th percentile of elapsed × flops × 3; none below " + std::to_string(kFewestForBound) +
             " results. " + precision_note();
    // A version with none of these metrics still gets its row, with 0 results and empty
    // percentiles.
    add_observed_versions(t, s, kLimitColumns, kLimitView);
    return t;
}

ReportTable measurement_table(const VersionSummaries& s) {
    ReportTable t;
    t.title = "What does the measurement cost the hosts?";
    t.columns = titles(kMeasurementColumns);
    t.note = "The task's own application: a result whose output file is the uploaded one (BOINC names it after "
             "its result) marks its application as the measurement, shown here and not among the observed "
             "applications. " + precision_note();
    // Goes through the applications rather than `versions`, so that the versions of one
    // application stay together.
    for (const Application& a : s.measurement)
        for (const Version* v : a.versions) t.rows.push_back(cells(kMeasurementColumns, *v));
    return t;
}

ReportTable bounds_table(const VersionSummaries& s) {
    ReportTable t;
    t.title = "Which bounds should my work units carry?";
    t.columns = {"project", "application", "bound", "in force (p50)", "suggested", "unit", "rule", "results"};
    t.note = "From the measured distributions of all versions of an application; none where fewer than " +
             std::to_string(kFewestForBound) + " results were measured. In force: the median of the bound the "
             "results' work units carry (the delay bound: from receipt to deadline). " + precision_note();
    // `in_force` is the metric of the bound the work units carry, and `metric` is the measured use
    // it is set against. `unit` is the size of the shown unit in the metric's own, so one value
    // serves both figures of a row. The text in `rule` repeats the quantile and the factor and
    // must be changed with them.
    const struct {
        const char* bound;
        Metric in_force;
        Metric metric;
        double quantile, factor, unit;
        const char* unit_name;
        const char* rule;
    } rules[] = {
        {"rsc_memory_bound", Metric::memory_bound, Metric::working_set, 0.99, 1.5, 1024.0 * 1024.0, "MiB",
         "99th percentile of peak working set × 1.5"},
        {"rsc_disk_bound", Metric::disk_bound, Metric::slot_size, 0.99, 2, 1024.0 * 1024.0, "MiB",
         "99th percentile of peak slot size × 2"},
        {"delay_bound", Metric::delay_bound, Metric::turnaround, 0.99, 1.5, 86400, "days",
         "99th percentile of time from receipt to finish × 1.5"},
    };
    for (const Application& a : s.apps) {
        for (const auto& r : rules) {
            // All versions count together, so those too small by themselves can reach the minimum:
            // 12 and 9 results make 21, enough for a suggestion.
            const BucketCounts d = a.merged(r.metric);
            std::string value;
            // Dividing by unit / factor converts and multiplies in one step: a p99 of 419430400
            // bytes (400 MiB) with a factor of 1.5 gives 600.
            if (d.total() >= kFewestForBound) value = cell_figure(scaled(d.quantile(r.quantile), r.unit / r.factor));
            // Each rule gives a row even when there are too few results. The bound in force is
            // still shown then, the suggestion is empty, and the rule's cell says why, as in "too
            // few results (7 of 20 needed)".
            t.rows.push_back({shown(a.project), shown(a.app), r.bound,
                              cell_figure(scaled(a.merged(r.in_force).quantile(0.5), r.unit)),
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
