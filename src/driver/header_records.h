// The three header records every process start writes: the processor
// clock, the planned run length and the credit announced per cycle.
#pragma once

#include <cstdint>

#include "state/task_context.h"

void write_header_records(TaskContext& ctx, int32_t cpu_mhz);

// The progress reported after a cycle: done / (count + 1), in single
// precision as the runtime has always been given it.
double fraction_done(int32_t cycles_done, int32_t cycle_count);
