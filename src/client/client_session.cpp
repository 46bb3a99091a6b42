#include "client/client_session.h"

#include "client/state_index.h"
#include "client/state_sources.h"

ClientStateDoc::ClientStateDoc() = default;
// The library's records own their entries but do not free them themselves.
ClientStateDoc::~ClientStateDoc() { rpc_state.clear(); }

ClientSession::ClientSession(TaskContext& context)
    : ctx(context), file_answers_(make_file_source(*this)), rpc_answers_(make_rpc_source(*this)) {}

ClientSession::~ClientSession() = default;

StateSource& ClientSession::answers() { return state.file_route() ? *file_answers_ : *rpc_answers_; }
