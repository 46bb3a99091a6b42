// The walk over the client's active results, once per cycle after they were
// received: first sight or known-result check for every result, then, for
// each executing one, the active-project step and the usage sampling.
// Records of one result are written together. Nothing here stops the cycle.
#pragma once

#include "client/client_session.h"

// walk_active_results: over session.active_results in list order. Empties
// the Activetask list and S first; S then holds this walk's sum.
void walk_active_results(TaskContext& ctx, ClientSession& session);
