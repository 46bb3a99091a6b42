// The sampling loop: one cycle every cycle_seconds until cycle_count cycles
// have run, a checkpoint after each, the output watch between cycles, and
// an end-of-run check that extends the run one cycle at a time while the
// client cannot be reached or keeps its network suspended.
#pragma once

#include "driver/cycle_phases.h"
#include "state/task_context.h"

// Runs the loop to its end; the closing sequence is the caller's, unless
// another client than the task's own answered (other_client_answered).
void run_sampling_loop(TaskContext& ctx, CyclePhases& phases);

// Empties the tables that live for one task (a fresh task at cycle 0).
void cycle_zero_reset(Tables& tables);
