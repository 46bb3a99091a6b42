// The run record: a result's weighted count of executing cycles, with the
// processors it claims when they are known. Written in a result's finish
// group and, for the results still followed, after the last cycle; the two
// are told apart by their ending (docs/records.md).
#pragma once

#include <string>

#include "state/task_context.h"

enum class RunRecordEnd {
    finish_group,  // ends with an empty field: "...;N;" or "...;N;RESOURCES;"
    closing,       // ends with its last value: "...;N" or "...;N;RESOURCES"
};

// "T;run;RUN_KEY;N[;RESOURCES]" with the cycle's start time, N the count
// truncated toward zero; `resources` null when none is known.
void write_run_record(TaskContext& ctx, const std::string& run_key, double cycles, const std::string* resources,
                      RunRecordEnd end);
