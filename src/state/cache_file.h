// The cache file: the collector tables carried from one cycle to the next,
// across restarts, and from one task of a project to the next.
// Saving writes a temporary file beside the cache and renames it over the
// old one, so a task stopped mid-save leaves the previous cache whole.
#pragma once

#include <cstdio>
#include <string>

#include "state/run_counters.h"
#include "state/tables.h"

// save_cache: 0 when written and in place; 1 when it could not be (the
// previous cache file stays as it was). Entries whose key holds a tab or a
// line feed, or whose value holds a line feed, cannot be read back and are
// left out of the file.
int save_cache(const std::string& cache_path, const Tables& tables, const RunCounters& counters);

// load_cache: reads an opened cache file to its end into the tables.
// Malformed lines are skipped silently.
void load_cache(std::FILE* file, Tables& tables, RunCounters& counters);
