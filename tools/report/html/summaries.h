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
#include "db/metrics.h"
#include "query_runner.h"
#include "report_table.h"
#include "time_window.h"

namespace report_html {

// An application version: project, application, version number (-1:
// unknown, from files written before the task wrote it), platform, plan
// class.
struct Version {
    std::string project, app;
    int64_t version_num = -1;
    std::string platform, plan_class;
    std::map<std::string, BucketCounts> metrics;  // by the summaries' metric name
    int64_t count(report::Metric metric) const;
    std::optional<double> quantile(report::Metric metric, double p) const;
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
    BucketCounts merged(report::Metric metric) const;
};

struct VersionSummaries {
    std::vector<Version> versions;
    std::vector<Application> apps;  // most followed first, the measurement's own left out
    std::vector<Application> measurement;  // the task's own applications
};

VersionSummaries read_versions(QueryRunner& db);

// Results needed before a bound is suggested.
constexpr int64_t kFewestForBound = 20;

// What a table of the report is made from.
struct TableSources {
    QueryRunner& db;
    const VersionSummaries& versions;
    const TimeWindow& window;
};

ReportTable versions_table(const VersionSummaries& s);
ReportTable measurement_table(const VersionSummaries& s);
ReportTable bounds_table(const VersionSummaries& s);
ReportTable limits_table(const VersionSummaries& s);
ReportTable errors_table(QueryRunner& db);
// An exit status the client gives a result, in words.
std::string exit_status_meaning(int64_t status);
ReportTable outlier_hosts_table(QueryRunner& db);
ReportTable activity_table(QueryRunner& db, const TimeWindow& w);
ReportTable app_time_table(QueryRunner& db, const TimeWindow& w);
ReportTable platforms_table(QueryRunner& db);
ReportTable cpu_models_table(QueryRunner& db);
ReportTable processors_table(QueryRunner& db);
ReportTable gpus_table(QueryRunner& db);

// The first and last day of `table` (sum_days, sum_host_days) with a count,
// read from the ends of its day index rather than from every row.
std::string day_span_sql(const std::string& table);

}  // namespace report_html
