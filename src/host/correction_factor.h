// The correction factor of a cycle: 1, unless the tasks that were executing
// in the latest walk claim more whole processors than the system has; then
// the ratio of the two, so each task's share of the cycle is scaled down.
#pragma once

#include "state/task_context.h"

// Reads host.system_ncpus and lists.running_cpu_sum, sets
// lists.correction_factor, and says so on stderr when it is below 1.
void correction_factor_step(TaskContext& ctx);
