#include "client/client_session.h"

#include "client/state_index.h"

ClientStateDoc::ClientStateDoc() = default;
ClientStateDoc::~ClientStateDoc() = default;
