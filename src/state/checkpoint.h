// The checkpoint file: the cycle counter and the start of the latest cycle,
// so a restarted task resumes at the right cycle. It is replaced in one
// rename and never seen half-written; the cache file follows it.
#pragma once

#include <cstdio>

#include "state/task_context.h"

// save_checkpoint: 0 on success; 1 when "temp" cannot be written or the
// cache file cannot be saved; the error number of a failed rename.
int save_checkpoint(TaskContext& ctx);

// load_checkpoint: fills cycles_done, last_cycle_start and start_time from
// an opened checkpoint file. A line without a number (or a missing line)
// reads as 0.
void load_checkpoint(std::FILE* file, RunCounters& counters);
