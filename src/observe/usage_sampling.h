// The usage samples of an executing result: its Run count, weighted by the
// cycle's correction factor, and, when a sample is due, its slot size,
// working set and CPU times. At most one sample per cycle, the first in
// the first cycle the result executes, then one sampling interval apart.
#pragma once

#include "client/client_session.h"

// For session.current.result_name, with ctx.lists.slot_text and
// ctx.loop_time as the cycle's now.
void usage_sampling(TaskContext& ctx, ClientSession& session, const ListedResult& result);
