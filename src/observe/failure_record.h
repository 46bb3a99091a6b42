// Why a result failed: written in its finish group, right before the run
// record that ends it, for a result that ended in error or was aborted
// (client/result_failure.h).
#pragma once

#include <string>

#include "client/state_source.h"
#include "state/task_context.h"

// "T;failure;RESULT;EXIT_STATUS;STATE;CPU;ELAPSED": the client's exit
// status, its result state last seen (empty when not seen), the final CPU
// and elapsed times with "%f" (0.000000 for a result that never started).
void write_failure_record(TaskContext& ctx, const std::string& result_name, const ResultEnd& failure);
