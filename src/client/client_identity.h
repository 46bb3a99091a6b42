// Is the client answering on the port the one that started the task? Two
// clients on one host (each with its own data directory and port) both
// answer on the loopback address; only the task's own lists the task's
// result as an active task run by this very process.
#pragma once

#include <string>

#include "client/client_session.h"

enum class ClientCheck {
    Own,       // the task's own client
    Other,     // a client answered, but not the task's
    NoAnswer,  // no client answered: nothing can be told yet
};

// Own when `active` lists `result_name` with an active task run by
// `own_pid` (or by an unnamed process: a client that does not say).
ClientCheck client_identity(const ListedResults& active, const std::string& result_name, int own_pid);

// Asks the client for its active results and tells whose client it is.
// The caller sets last_failed_request, as after get_active_results.
ClientCheck check_own_client(ClientSession& session);
