#pragma once

#include <string>
#include <vector>

// taskscope-report csv [--db URL] [window] NAME: writes one of the report's
// tables as CSV on standard output.
int run_csv_command(const std::vector<std::string>& args);
