// The html subcommand: writes the report page from the database.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

extern const report::Command kHtmlCommand;

// Runs `taskscope-report html ARGS...`; returns the exit status.
int run_html_command(const std::vector<std::string>& args);
