// New work units: those the client received after last_new_wu, counted per
// project and application in the New wu table, each result once per
// period. The walk counts active results as it first enters them in Delai;
// recherche_new_wu counts the rest and closes the period at the end of the
// run.
#pragma once

#include <string>

#include "client/client_session.h"

// new_wu_key: project_name ";" app_name "|" user_friendly_name.
std::string new_wu_key(const CurrentTask& task);

// One more for `key` when received_time is later than last_new_wu; the
// result is then noted in New_wu_counted, so that it is not counted again
// in this period once the finish sweep has taken it out of Delai.
void count_new_wu(TaskContext& ctx, const std::string& key, double received_time, const std::string& result_name);

// Counts the client's results not counted yet (neither in Delai nor in
// New_wu_counted), writes one New_wu record per key, empties New wu and
// New_wu_counted and moves last_new_wu to now. Failures are reported; the
// period is closed whatever happened.
void recherche_new_wu(TaskContext& ctx, ClientSession& session);
