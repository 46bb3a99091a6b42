// The two sources of the client state behind StateSource, made once per
// session (ClientSession holds both and answers from the one loaded).
#pragma once

#include <memory>

#include "client/state_source.h"

struct ClientSession;

// client_state.xml as loaded into session.state.document.
std::unique_ptr<StateSource> make_file_source(ClientSession& session);
// The latest get_state answer (session.state.rpc_state), and for final
// figures the list of all results (session.all_results).
std::unique_ptr<StateSource> make_rpc_source(ClientSession& session);
