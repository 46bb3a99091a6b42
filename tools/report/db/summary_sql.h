// The statements that keep the summary tables: each adds (sign +1) or
// takes out (sign -1) the part of a set of results. An ingest takes out
// the part of the results it touches before writing them and adds it
// back after; a rebuild adds the part of every result.
#pragma once

#include <string>
#include <vector>

namespace report {

// `touched` names a table of (host_id, workunit) keys, or is empty for
// every result. Both databases run these statements. The two lists go
// as a pair around the results' change: the per-host counters and totals
// are taken out by the first and written anew by the second.
std::vector<std::string> summary_statements(const std::string& touched, int sign);

// Adds to sum_new_work the rows `source` gives: (day, project, app_name,
// work_units), e.g. "VALUES ($1, $2, $3, $4)" or a SELECT.
std::string new_work_days_upsert(const std::string& source);

// Adds (sign +1) or takes out (-1) the fleet shape of the hosts named in
// the table `touched` (a host_id column), or of every host when empty.
std::string fleet_statement(const std::string& touched, int sign);

// Empties the summary tables and adds every result's part.
std::vector<std::string> summary_rebuild_statements();

// The log-scale bucket of a value: 10 per decade. Bucket 1000 + k holds
// [10^(k/10), 10^((k+1)/10)); -(1000 + k) the same below zero; 0 holds
// values within 0.001 of zero. The report reads the buckets back with
// these.
double bucket_low(long bucket);
double bucket_high(long bucket);
double bucket_middle(long bucket);  // the geometric middle: the estimate shown

}  // namespace report
