// The own-result subcommand: finishes one of the task's own results with
// the figures the project's server holds of it (the assimilator's hook
// reads them from BOINC's database). The task cannot record its own end:
// without these, its cost is known only once a later task on the same host
// has seen it end.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

extern const report::Command kOwnResultCommand;

// Runs `taskscope-report own-result ARGS...`: 0 when the result is
// finished (or its records had finished it), 1 when the database holds no
// such own result or failed, 2 on bad usage.
int run_own_result_command(const std::vector<std::string>& args);
