#include "client/rpc_requests.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/sockets.h"
#include "platform/timer_signal.h"
#include "state/diagnostics.h"

namespace {

const char kHost[] = "127.0.0.1";
const int64_t kSpacingSeconds = 31;
const char kClientName[] = "taskscope";

// After a failed request, the next one waits until 31 seconds have passed.
// The wait comes from a second clock reading, so it is clamped: a clock set
// back or moved on meanwhile must not give a negative or endless sleep.
void space_request(TaskContext& ctx) {
    int64_t last_failed = ctx.counters.last_failed_request;
    if (last_failed <= 0 || ctx.clock->now() >= last_failed + kSpacingSeconds) return;
    int64_t wait = std::clamp<int64_t>(last_failed + kSpacingSeconds - ctx.clock->now(), 0, kSpacingSeconds);
    ctx.clock->sleep_ms(wait * 1000);
    std::fprintf(stderr, "%s Mise en veille (derniere requete date de moins de 30 secondes\n", msg_prefix());
}

// One connection, one request, closed on every path. The runtime's timer
// signal is held back meanwhile: a receive it cuts short fails the request.
template <typename Request>
int one_request(ClientSession& session, const char* connect_failure, Request request) {
    platform::TimerSignalBlock hold_timer;
    RPC_CLIENT rpc;
    if (rpc.init(kHost, session.ctx.settings.rpc_port) != 0) {
        std::fprintf(stderr, connect_failure, msg_prefix());
        rpc.close();
        return -1;
    }
    if (session.reply_timeout_ms > 0) platform::set_receive_timeout(rpc.sock, session.reply_timeout_ms);
    int status = request(rpc);
    rpc.close();
    return status;
}

const char kCannotConnect[] = "%s can't connect to localhost";
const char kCannotConnectLine[] = "%s can't connect to localhost\n";

}  // namespace

int exchange_versions(ClientSession& session) {
    VERSION_INFO version;
    int status = one_request(session, kCannotConnect,
                             [&](RPC_CLIENT& rpc) { return rpc.exchange_versions(kClientName, version); });
    if (status != 0) return -1;
    return version.major;
}

int get_cc_status(ClientSession& session) {
    space_request(session.ctx);
    return one_request(session, kCannotConnect, [&](RPC_CLIENT& rpc) { return rpc.get_cc_status(session.cc_status); });
}

int get_host_info(ClientSession& session) {
    space_request(session.ctx);
    return one_request(session, kCannotConnect, [&](RPC_CLIENT& rpc) { return rpc.get_host_info(session.host_info); });
}

int get_active_results(ClientSession& session) {
    space_request(session.ctx);
    return one_request(session, kCannotConnect,
                       [&](RPC_CLIENT& rpc) { return get_listed_results(rpc, session.active_results, true); });
}

int get_all_results(ClientSession& session) {
    space_request(session.ctx);
    session.all_results_by_name.clear();  // the list is about to be refilled
    session.all_results_indexed = false;
    return one_request(session, kCannotConnectLine,
                       [&](RPC_CLIENT& rpc) { return get_listed_results(rpc, session.all_results, false); });
}

int get_state(ClientSession& session) {
    space_request(session.ctx);
    session.state.rpc_workunits.clear();  // the state is about to be refilled
    session.state.rpc_workunits_indexed = false;
    return one_request(session, kCannotConnect,
                       [&](RPC_CLIENT& rpc) { return rpc.get_state(session.state.rpc_state); });
}

int get_old_results(ClientSession& session, std::vector<OLD_RESULT>& results) {
    space_request(session.ctx);
    return one_request(session, kCannotConnectLine, [&](RPC_CLIENT& rpc) { return rpc.get_old_results(results); });
}

const ListedResult* find_listed_result(ClientSession& session, const std::string& name) {
    if (!session.all_results_indexed) {
        for (const ListedResult& result : session.all_results.results) {
            session.all_results_by_name.emplace(result.name, &result);
        }
        session.all_results_indexed = true;
    }
    auto found = session.all_results_by_name.find(name);
    return found == session.all_results_by_name.end() ? nullptr : found->second;
}
