// Diagnostic lines go to standard error, each opened by the BOINC message
// prefix (local time and process id). Callers write them with fprintf:
//   std::fprintf(stderr, "%s checkpoint failed %s\n", msg_prefix(), ...);
#pragma once

// The prefix text, "14:03:59 (4711):"; one process-wide buffer.
const char* msg_prefix();
