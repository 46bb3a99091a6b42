// The statements that keep the summary tables: each adds (sign +1) or
// takes out (sign -1) the part of a set of results. An ingest takes out
// the part of the results it touches before writing them and adds it
// back after; a rebuild adds the part of every result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report {

// `touched` names a table of (host_id, workunit) keys, or is empty for
// every result. Both databases run these statements. The two lists go
// as a pair around the results' change: the per-host counters and totals
// are taken out by the first and written anew by the second.
std::vector<std::string> summary_statements(const std::string& touched, int sign);

// Whether the application of `table`'s row (its project and app_name) is
// one the task observed, not the measurement's own: an application with one
// of the task's own results is the measurement, left out of every figure of
// the observed applications.
std::string observed_app_sql(const std::string& table);

// Adds to sum_new_work the rows `source` gives: (day, project, app_name,
// work_units), e.g. "VALUES ($1, $2, $3, $4)" or a SELECT.
std::string new_work_days_upsert(const std::string& source);

// Adds (sign +1) or takes out (-1) the fleet shape of the hosts named in
// the table `touched` (a host_id column), or of every host when empty.
std::string fleet_statement(const std::string& touched, int sign);

// Empties the summary tables and adds every result's part.
std::vector<std::string> summary_rebuild_statements();

// The log-scale buckets of the summaries, DDSketch's: a value x with
// |x| >= 0.001 is counted in bucket kBucketOffset + floor(200 log10 x)
// (negated below zero), the rest in bucket 0. A bucket's estimate is
// within bucket_error() (0.58 %) of every value it holds, so a
// percentile read from the counts is within that of the exact one. Counts
// add up, so summaries merge and a result's part is taken out again.
constexpr int kBucketsPerDecade = 200;
constexpr long kBucketOffset = 10000;  // elapsed >= 1 s is bucket >= kBucketOffset
long bucket_of(double x);
double bucket_low(long bucket);
double bucket_high(long bucket);
double bucket_estimate(long bucket);  // the value shown for a bucket
double bucket_error();                // the largest relative error of an estimate

// The values themselves, per version and distribution metric, of the
// versions with at most `fewest` results followed: (kVersionKey columns,
// metric, value), claimed processors as processors.
std::string version_values_sql(int64_t fewest);

}  // namespace report
