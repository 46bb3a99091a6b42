// The closing sequence after the last cycle: the new work unit count, the
// application download sizes, the execution counts of the results still
// followed and the tasks executing in the last walk, then the final
// checkpoint. The caller ends the process with boinc_finish(0).
#pragma once

#include "client/client_session.h"

// close_observation: up to and including the final flush. A checkpoint
// that cannot be written does not stop it.
void close_observation(TaskContext& ctx, ClientSession& session);
