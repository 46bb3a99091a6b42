// Checks shared by the tests that stop the real task at random points and
// start it again: what it leaves behind must load, and what it wrote must
// hold every finished result's group.
#pragma once

#include <string>
#include <vector>

#include "state/run_counters.h"
#include "state/tables.h"

std::vector<std::string> lines_of(const std::string& text);

// Loads the cache file as a restarted task would; fails the test when the
// file is torn (a line without its end, an unknown keyword, no Last_new_wu).
Tables load_cache_checked(const std::string& path);

// Reads the checkpoint file as a restarted task would; fails the test
// unless it holds exactly three lines, each a decimal integer.
RunCounters load_checkpoint_checked(const std::string& path);

// The finish group of FinishingClient's result i is in `lines`: its duree
// record with the client's final times, followed directly by its own run
// record when a run record follows. `why` says what is wrong otherwise.
bool finish_group_present(const std::vector<std::string>& lines, int i, std::string& why);
