#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

extern const report::Command kCsvCommand;

// taskscope-report csv [--db URL] [window] TABLE: writes one of the report's
// tables as CSV on standard output.
int run_csv_command(const std::vector<std::string>& args);
