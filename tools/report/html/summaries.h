// What the report reads from the summary tables, once, for the page and
// for `taskscope-report csv`: the tables (each answers one administrator's
// question) and the distributions drawn as charts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bucket_counts.h"
#include "query_runner.h"
#include "report_table.h"

namespace report_html {

// An application version: project, application, version number (-1:
// unknown, from files written before the task wrote it), platform, plan
// class.
struct Version {
    std::string project, app;
    int64_t version_num = -1;
    std::string platform, plan_class;
    std::map<std::string, BucketCounts> metrics;  // by the summaries' metric name
    int64_t count(const std::string& metric) const;
    bool exact() const;  // its figures are the values themselves
};

// "1.01" for 101, as BOINC shows version numbers; "(unknown)" for -1.
std::string version_text(int64_t version_num);

// Versions with at most this many results followed show the exact
// percentiles of their values, read from the results themselves.
constexpr int64_t kFewForExact = 100;

struct Application {
    std::string project, app, friendly;
    std::vector<const Version*> versions;  // most followed first
    int64_t followed = 0;
    BucketCounts merged(const std::string& metric) const;
};

struct VersionSummaries {
    std::vector<Version> versions;
    std::vector<Application> apps;  // most followed first, the measurement's own left out
    std::vector<Application> measurement;  // the task's own applications
};

VersionSummaries read_versions(QueryRunner& db);

// The window of the time tables, in days since the epoch (inclusive).
struct TimeWindow {
    std::optional<int64_t> since, until;
    std::optional<bool> weekly;  // default: weekly beyond 92 days
};

// Results needed before a bound is suggested.
constexpr int64_t kFewestForBound = 20;

ReportTable versions_table(const VersionSummaries& s);
ReportTable measurement_table(const VersionSummaries& s);
ReportTable bounds_table(const VersionSummaries& s);
ReportTable outlier_hosts_table(QueryRunner& db);
ReportTable activity_table(QueryRunner& db, const TimeWindow& w);
ReportTable app_time_table(QueryRunner& db, const TimeWindow& w);
std::vector<ReportTable> fleet_shape_tables(QueryRunner& db);

// The first and last day of `table` (sum_days, sum_host_days) with a count,
// read from the ends of its day index rather than from every row.
std::string day_span_sql(const std::string& table);

// Every table, in the page's order.
std::vector<ReportTable> all_tables(QueryRunner& db, const VersionSummaries& s, const TimeWindow& w);

// Takes --since DAY, --until DAY or --per day|week at args[i] (moving i
// past its value): 1 when taken, 0 when args[i] is none of them, -1 when
// its value is wrong.
int take_window_option(const std::vector<std::string>& args, size_t& i, TimeWindow& w);
constexpr const char* kWindowUsage = "[--since YYYY-MM-DD] [--until YYYY-MM-DD] [--per day|week]";

// "YYYY-MM-DD" as days since the epoch.
std::optional<int64_t> parse_day(const std::string& text);

}  // namespace report_html
