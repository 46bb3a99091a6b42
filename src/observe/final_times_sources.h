// Where the client may still keep a followed result's final times once it
// has let the result go (client/kept_final_times.h): the job log of the
// result's project, and how far back in it the results sought can lie.
#pragma once

#include <functional>
#include <string>

#include "state/tables.h"

// The job log beside the result's project directory: its Dir entry, made at
// first sight from the project's URL, or, once the output watch has let Dir
// go, the URL the Project table gives the project named in its descriptor.
// Empty when neither is known.
std::string job_log_of(const Tables& tables, const std::string& data_dir, const std::string& name);

// The earliest time any followed result that `sought` accepts (every one
// when it is empty) can have ended: the earliest received time (Delai) a day
// early, for a clock set back meanwhile; 0 when one of them has none.
double earliest_end(const Tables& tables, const std::function<bool(const std::string&)>& sought);
