// Final figures of a result that has left the client's active list: its
// final CPU and elapsed times and its plan class complete the result's
// Duree, Upload and Download entries. Reads the client state once per
// context (callers invalidate it first). The client has the figures once
// the result's outputs are uploaded; a result it no longer lists at all
// (reported and acknowledged already) gets them from what the client keeps
// of it afterwards, if it ended without error. A result that ended in a
// state from which it cannot get there, or that nothing knows, gets nothing.
#pragma once

#include <string>

#include "client/client_session.h"
#include "client/kept_final_times.h"

// What wu_terminee found.
constexpr int kNoClientState = -1;      // neither client_state.xml nor the results list (both reported)
constexpr int kResultSettled = 0;       // figures filled in, or none will ever come
constexpr int kResultNotUploaded = 1;   // still held in a state that can become "uploaded": ask again later

// wu_terminee: one of the outcomes above. A Duree entry, once made, is
// never changed. `kept` is the caller's for the whole sweep or watch pass.
int wu_terminee(TaskContext& ctx, ClientSession& session, KeptFinalTimes& kept, const std::string& name);
