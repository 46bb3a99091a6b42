// The GUI RPC requests to the local client on 127.0.0.1:rpc_port.
// Each opens its own connection, makes one request and closes it. After a
// failed request (last_failed_request set by the caller) the next one waits
// until 31 seconds have passed. None retries; callers report failures and
// set last_failed_request (now on failure, 0 on success).
#pragma once

#include <vector>

#include "client/client_session.h"

// The client's major version, or -1. Never waits.
int exchange_versions(ClientSession& session);
// 0 on success, the library's code otherwise, -1 without a connection.
int get_cc_status(ClientSession& session);       // fills cc_status
int get_host_info(ClientSession& session);       // fills host_info
int get_active_results(ClientSession& session);  // fills active_results
int get_all_results(ClientSession& session);     // fills all_results
int get_state(ClientSession& session);           // fills state.rpc_state
// The results the client reported in the last hour (kept in its memory
// only): fills `results`. A client without the request answers an error,
// which the library reads as an empty list.
int get_old_results(ClientSession& session, std::vector<OLD_RESULT>& results);

// The first entry of all_results named `name`, or null. The list is indexed
// at the first call after get_all_results refilled it.
const ListedResult* find_listed_result(ClientSession& session, const std::string& name);
