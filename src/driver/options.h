// The command line: -p port, -c cycle seconds, -n cycle count,
// -g credit per cycle, -t data directory (and test mode).
#pragma once

#include "state/settings.h"

// Fills `settings` with the defaults, then the options. Every element,
// the program name included, is tested against the five options in order;
// only exact matches count, and an option's value serves as the current
// string for the options tested after it in the same pass. Unknown
// arguments are skipped; an option without a following value is ignored.
void parse_options(int argc, const char* const* argv, Settings& settings);
