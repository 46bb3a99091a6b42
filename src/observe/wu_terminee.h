// Final figures of a result that has left the client's active list: its
// final CPU and elapsed times and its plan class complete the result's
// Duree, Upload and Download entries. Reads the client state once per
// context (callers invalidate it first); results that the client no
// longer lists, or has not finished, get nothing.
#pragma once

#include <string>

#include "client/client_session.h"

// wu_terminee: 0 when the client state was available (found or not), -1
// when neither client_state.xml nor the results list could be read (both
// reported). A Duree entry, once made, is never changed.
int wu_terminee(TaskContext& ctx, ClientSession& session, const std::string& name);
