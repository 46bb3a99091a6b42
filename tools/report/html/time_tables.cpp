// What changed: results followed and finished, late results, hosts
// reporting and each application's median elapsed time, per day or week.
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "db/summary_sql.h"
#include "summaries.h"

namespace report_html {

namespace {

constexpr int64_t kDailyUpTo = 92;  // days in the window shown day by day by default
// Keeps app_time_table readable, as it has a row per application and period.
constexpr size_t kAppsShown = 40;

// The days a table covers, both ends included. The default, with `last` before `first`, stands for
// no days at all, and the tables test for that before they query.
struct Span {
    int64_t first = 0, last = -1;
    bool weekly = false;
    std::string where() const {
        return "day >= " + std::to_string(first) + " AND day <= " + std::to_string(last);
    }
};

// Starts from the days that have counts and lets the window's options replace either end. Without
// counts the span is empty even when the options name days.
Span span_of(QueryRunner& db, const TimeWindow& w) {
    Span s;
    const std::vector<TextRow>& r = db.rows(day_span_sql("sum_days"));
    if (r.empty() || !maybe_number_at(r[0], 0)) return s;
    s.first = w.since.value_or(static_cast<int64_t>(number_at(r[0], 0)));
    s.last = w.until.value_or(static_cast<int64_t>(number_at(r[0], 1)));
    // Both ends count, hence the + 1: days 0 to 91 are 92 days and stay daily, days 0 to 92 are 93
    // and go weekly.
    s.weekly = w.weekly.value_or(s.last - s.first + 1 > kDailyUpTo);
    return s;
}

const char* period_column(const Span& s) { return s.weekly ? "week from" : "day"; }

// A week is named by its Monday (day 0, 1970-01-01, was a Thursday).
std::string period_sql(const Span& s) { return s.weekly ? "day - (day + 3) % 7" : "day"; }

using report::Metric;
using report::name_of;

// Results followed, finished and late per period and observed application
// (the measurement's own left out): one query for both tables.
std::string counts_sql(const Span& s) {
    // Both tables read the columns by position: period 0, project 1, application 2, metric 3, sum
    // 4.
    return "SELECT " + period_sql(s) + ", project, app_name, metric, SUM(n) FROM sum_days WHERE " + s.where() +
           " AND metric IN ('" + name_of(Metric::followed) + "', '" + name_of(Metric::finished) + "', '" +
           name_of(Metric::late) + "') AND " + report::observed_app_sql("sum_days") + " GROUP BY 1, 2, 3, 4";
}

// The slot of a metric: followed 0, finished 1, and 2 for late, the one other metric counts_sql
// lets through.
size_t metric_index(const std::string& metric) {
    return metric == name_of(Metric::followed) ? 0 : metric == name_of(Metric::finished) ? 1 : 2;
}

}  // namespace

std::string day_span_sql(const std::string& table) {
    const std::string counted = "SELECT day FROM " + table + " WHERE n <> 0 ORDER BY day";
    // Each subquery gives null when no day has a count, so the answer is one row either way and
    // callers must test its first column.
    return "SELECT (" + counted + " LIMIT 1), (" + counted + " DESC LIMIT 1)";
}

ReportTable activity_table(QueryRunner& db, const TimeWindow& w) {
    const Span s = span_of(db, w);
    ReportTable t;
    t.title = "What changed? Results followed and finished, late results and hosts reporting";
    t.columns = {period_column(s), "followed", "finished", "late", "hosts reporting"};
    t.note = "Followed: results first seen; finished and late: by the day they finished (UTC). Hosts reporting: "
             "hosts with a result first seen or finished then. The measurement's own results left out.";
    // Reached without counts, and also when --since lies after the last day; the table then has
    // its titles and no rows.
    if (s.last < s.first) return t;
    // Slots 0 to 2 are filled from counts_sql and slot 3 from the host query. A new entry starts
    // at zero, so a period found by one query alone still gets a full row, and the map puts the
    // periods in date order.
    std::map<int64_t, std::array<int64_t, 4>> rows;
    for (const TextRow& r : db.rows(counts_sql(s)))
        rows[static_cast<int64_t>(number_at(r, 0))][metric_index(text_at(r, 3))] += static_cast<int64_t>(number_at(r, 4));
    const std::string observed = " AND " + report::observed_app_sql("sum_host_days");
    // The database counts distinct hosts over the whole week, since adding up daily counts would
    // count a host once for each day it reported. The period must equal period_sql's, as both fill
    // the same map: day 10 gives (10 + 3) / 7 * 7 - 3 = 4 here and 10 - 13 % 7 = 4 there.
    const std::string hosts =
        s.weekly ? "SELECT (day + 3) / 7 * 7 - 3, COUNT(DISTINCT host_id) FROM sum_host_days WHERE n <> 0 AND " +
                       s.where() + observed + " GROUP BY (day + 3) / 7"
                 : "SELECT day, COUNT(DISTINCT host_id) FROM sum_host_days WHERE n <> 0 AND " + s.where() + observed +
                       " GROUP BY day";
    for (const TextRow& r : db.rows(hosts)) rows[static_cast<int64_t>(number_at(r, 0))][3] = static_cast<int64_t>(number_at(r, 1));
    for (const auto& [period, n] : rows)
        t.rows.push_back({day_text(period), cell_integer(n[0]), cell_integer(n[1]), cell_integer(n[2]), cell_integer(n[3])});
    return t;
}

ReportTable app_time_table(QueryRunner& db, const TimeWindow& w) {
    const Span s = span_of(db, w);
    ReportTable t;
    t.title = "What changed per application? Results and median elapsed time";
    t.columns = {period_column(s), "project", "application", "followed", "finished", "late", "elapsed p50 (s)"};
    char within[32];
    std::snprintf(within, sizeof within, "%.2g %%", 100 * report::bucket_error());
    t.note = "The " + std::to_string(kAppsShown) + " most followed applications of the window, the measurement's "
             "own left out. The median is an estimate from log-scale buckets, within " + std::string(within) +
             " of the exact one.";
    if (s.last < s.first) return t;
    std::set<std::pair<std::string, std::string>> shown;
    // Ranked by results followed within the window, not over all time; ties go by project and
    // name, so the choice does not vary between runs.
    for (const TextRow& r : db.rows("SELECT project, app_name FROM sum_days WHERE " + s.where() + " AND metric = '" +
                                    name_of(Metric::followed) + "' AND " + report::observed_app_sql("sum_days") +
                                    " GROUP BY project, app_name ORDER BY SUM(n) DESC, 1, 2 LIMIT " +
                                    std::to_string(kAppsShown)))
        shown.insert({text_at(r, 0), text_at(r, 1)});
    // One application in one period: the counts come from one query, the elapsed buckets from
    // another.
    struct Cell {
        int64_t followed = 0, finished = 0, late = 0;
        BucketCounts elapsed;
    };
    // The order of the key is the order of the rows: period, project, application.
    std::map<std::tuple<int64_t, std::string, std::string>, Cell> cells;
    for (const TextRow& r : db.rows(counts_sql(s))) {
        // Filtering here rather than in SQL keeps the query text equal to activity_table's, so the
        // runner can share the answer.
        if (!shown.count({text_at(r, 1), text_at(r, 2)})) continue;
        Cell& c = cells[{static_cast<int64_t>(number_at(r, 0)), text_at(r, 1), text_at(r, 2)}];
        const int64_t n = static_cast<int64_t>(number_at(r, 4));
        switch (metric_index(text_at(r, 3))) {
            case 0: c.followed += n; break;
            case 1: c.finished += n; break;
            default: c.late += n;
        }
    }
    for (const TextRow& r : db.rows("SELECT " + period_sql(s) + ", project, app_name, " + kBucketPairs +
                                    " FROM sum_days WHERE " + s.where() + " AND metric = '" +
                                    name_of(Metric::elapsed) + "' AND n <> 0 "
                                    "GROUP BY 1, 2, 3")) {
        // This query does not leave out the measurement's own applications; `shown`, which was
        // chosen without them, does it here.
        if (!shown.count({text_at(r, 1), text_at(r, 2)})) continue;
        cells[{static_cast<int64_t>(number_at(r, 0)), text_at(r, 1), text_at(r, 2)}].elapsed.add_pairs(text_at(r, 3));
    }
    // Empty names become "(unknown)" only now, so that the keys above match the names as stored.
    for (const auto& [key, c] : cells)
        t.rows.push_back({day_text(std::get<0>(key)), std::get<1>(key).empty() ? "(unknown)" : std::get<1>(key),
                          std::get<2>(key).empty() ? "(unknown)" : std::get<2>(key), cell_integer(c.followed),
                          cell_integer(c.finished), cell_integer(c.late), cell_figure(c.elapsed.quantile(0.5))});
    return t;
}

}  // namespace report_html
