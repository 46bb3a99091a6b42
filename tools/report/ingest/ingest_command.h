// The ingest subcommand: loads output files into the report database.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

extern const report::Command kIngestCommand;

// Runs `taskscope-report ingest ARGS...`; returns the exit status:
// 0 when every file was taken, 1 when some could not be (each named on
// standard error), 2 on bad usage or when the database failed.
int run_ingest_command(const std::vector<std::string>& args);
