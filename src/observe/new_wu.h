// New work units: those the client received after last_new_wu, counted per
// project and application in the New wu table. The walk counts active
// results as it first enters them in Delai; recherche_new_wu closes the
// period at the end of the run.
#pragma once

#include <string>

#include "client/client_session.h"

// new_wu_key: project_name ";" app_name "|" user_friendly_name.
std::string new_wu_key(const CurrentTask& task);

// One more for `key` when received_time is later than last_new_wu.
void count_new_wu(TaskContext& ctx, const std::string& key, double received_time);

// Counts the client's results never seen active, writes one New_wu record
// per key, empties New wu and moves last_new_wu to now. Failures are
// reported; the period is closed whatever happened.
void recherche_new_wu(TaskContext& ctx, ClientSession& session);
