// The bookkeeping after each request to the client: a failed request is
// reported on standard error as "Erreur reception WHAT" and makes the next
// one wait (last_failed_request set to now, see client/rpc_requests.h); an
// answered one clears that.
#pragma once

#include "state/task_context.h"

// Where the message prefix stands: "PREFIX Erreur reception WHAT", or, for
// the client state, "Erreur reception WHAT (PREFIX)".
enum class PrefixAt { start, end };

void request_failed(TaskContext& ctx, const char* what, PrefixAt prefix = PrefixAt::start);
void request_answered(TaskContext& ctx);

// One of the two by the request's status (0: answered); true when answered.
bool request_outcome(TaskContext& ctx, int status, const char* what);
