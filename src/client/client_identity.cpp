/*
 * Tells whether the client that answers runs this very process, by looking for the task's own
 * result among the client's active tasks.
 */
#include "client/client_identity.h"

#include "client/rpc_requests.h"
#include "platform/process_command_line.h"

ClientCheck client_identity(const ListedResults& active, const std::string& result_name, int own_pid) {
    for (const ListedResult& result : active.results) {
        if (result.name != result_name || !result.active_task) continue;
        if (result.pid == own_pid || result.pid == 0) return ClientCheck::Own;
    }
    return ClientCheck::Other;
}

ClientCheck check_own_client(ClientSession& session) {
    // After a failed request the list may still hold an earlier answer, so it is not consulted.
    if (get_active_results(session) != 0) return ClientCheck::NoAnswer;
    return client_identity(session.active_results, session.ctx.init_data.result_name,
                           platform::current_process_id());
}
