// The finish group of a result: what the task gathered about it, written
// together once it has finished, each record taking (and removing) the
// table entry it is made from. A record whose entry is absent is skipped.
#pragma once

#include <optional>
#include <string>

#include "client/state_source.h"
#include "state/task_context.h"

// The work unit name of a result: its name up to its last "_", or the
// whole name when it holds none (abc_7_1 -> abc_7, abc -> abc).
std::string work_unit_name(const std::string& result_name);

// Writes upload, download, conso, check, occupation, duree, failure (for a
// result that failed) and run, in this order, for result `result_name` of
// work unit `wu_name`.
void write_finish_records(TaskContext& ctx, const std::string& result_name, const std::string& wu_name,
                          const std::optional<ResultEnd>& failure = std::nullopt);
