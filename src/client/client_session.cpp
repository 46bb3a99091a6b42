#include "client/client_session.h"

#include "client/state_index.h"

ClientStateDoc::ClientStateDoc() = default;
// The library's records own their entries but do not free them themselves.
ClientStateDoc::~ClientStateDoc() { rpc_state.clear(); }

ClientSession::~ClientSession() = default;
