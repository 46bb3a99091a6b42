// The file tables kept for input and output files: dropping input files
// that have left the disk, and forgetting the output files of a result.
// Both only touch the tables; nothing is reported.
#pragma once

#include <string>

#include "state/task_context.h"

// prune_file_table: removes the File entries whose file no longer exists
// (end of the run). Uses the scratch list.
void prune_file_table(TaskContext& ctx);

// The path of output file `index` of a result in its project directory.
std::string output_file_path(const std::string& project_dir, const std::string& result_name, long long index);

// Forgets a result's output files: the Size_file_result entries for the
// indices 0 to its Nb_file_result count inclusive, then the count itself.
void forget_output_files(Tables& tables, const std::string& result_name);
