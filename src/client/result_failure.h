// How a result that ended in error or was aborted ended: from the client's
// state while it holds the result (state 3, compute error, or 6, aborted,
// or a non-zero exit status), then from its recent results once it has
// reported it (a non-zero exit status).
#pragma once

#include <optional>
#include <string>

#include "client/kept_final_times.h"
#include "client/state_source.h"

// Absent for a result that ended well, or that neither knows. Asks the
// state load_final_state (client_state.h) loaded, and `kept` only for a
// result that state no longer holds.
std::optional<ResultEnd> result_failure(ClientSession& session, KeptFinalTimes& kept, const std::string& name);
