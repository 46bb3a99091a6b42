// The limits of a result, announced once at first sight beside its version
// record: the figures the client's run-time estimate and time limit come
// from (estimate rsc_fpops_est / flops, limit rsc_fpops_bound / flops) and
// the memory and disk bounds, as they stood when the task first saw it.
#pragma once

#include <string>

#include "client/state_source.h"
#include "state/task_context.h"

// "T;limits;RESULT;FPOPS_EST;FPOPS_BOUND;MEMORY_BOUND;DISK_BOUND;FLOPS", each
// figure "%f" as the client writes it, an empty field where it gave none.
void write_limits_record(TaskContext& ctx, const std::string& result_name, const WorkUnitLimits& limits,
                         const std::optional<double>& flops);
