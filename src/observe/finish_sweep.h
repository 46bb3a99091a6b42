// The finish sweep: once per cycle, after the walk, every followed result
// that the client no longer lists as active gets its final figures, its
// finish group of records, and is forgotten. A result whose final figures
// cannot be read yet (no client state, or its outputs still on their way
// to the project) keeps everything and is tried again at the next sweep,
// so no group and no final time is lost to a missing state or a slow
// upload.
#pragma once

#include "client/client_session.h"

// finish_sweep: uses active_results of this cycle; the names finalised
// are left in the scratch list.
void finish_sweep(TaskContext& ctx, ClientSession& session);
