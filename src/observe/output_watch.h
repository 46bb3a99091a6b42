// The between-cycles watch over the followed results' output files: sizes
// them (one index beyond the highest seen per pass), keeps the pending
// upload total, and hands a result whose output files have all left its
// project directory to wu_terminee without waiting for the next sweep.
#pragma once

#include "client/client_session.h"

// output_watch: one pass. Results without a Dir entry, and names that are
// not plain file names, are skipped.
void output_watch(TaskContext& ctx, ClientSession& session);
