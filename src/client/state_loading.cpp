#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "client/state_file_reader.h"
#include "client/state_index.h"
#include "state/request_outcome.h"

namespace {

// The state file, else what `request` asks the client for; a failure is
// reported with the prefix where the caller's message has it.
bool load_state(ClientSession& session, int (*request)(ClientSession&), PrefixAt prefix) {
    ClientStateDoc& state = session.state;
    if (state.loaded) return true;
    if (load_client_state_file(session)) return true;
    if (request(session) != 0) {
        request_failed(session.ctx, "state", prefix);
        return false;
    }
    state.loaded = true;
    state.source = "rpc";
    request_answered(session.ctx);
    return true;
}

}  // namespace

void reset_client_state(ClientSession& session) {
    session.state.index.reset();
    session.state.document.reset();
    session.state.loaded = false;
}

void invalidate_client_state(ClientSession& session) { session.state.loaded = false; }

bool load_client_state_file(ClientSession& session) {
    ClientStateDoc& state = session.state;
    // The index points into the document, which the load replaces.
    state.index.reset();
    const std::string path = session.ctx.settings.data_dir + "/client_state.xml";
    if (read_state_file(path, state.document) == StateFileRead::failed) return false;
    state.index = std::make_unique<StateIndex>(state.document);
    state.loaded = true;
    state.source = "file";
    return true;
}

bool load_client_state(ClientSession& session) { return load_state(session, get_state, PrefixAt::end); }

bool load_final_state(ClientSession& session) { return load_state(session, get_all_results, PrefixAt::start); }
