// The finish sweep: once per cycle, after the walk, every followed result
// that the client no longer lists as active gets its final figures, its
// finish group of records, and is forgotten. A result whose final figures
// cannot be read (no client state) keeps everything and is tried again at
// the next sweep, so no group is lost to a missing state.
#pragma once

#include "client/client_session.h"

// finish_sweep: uses active_results of this cycle; the names finalised
// are left in the scratch list.
void finish_sweep(TaskContext& ctx, ClientSession& session);
