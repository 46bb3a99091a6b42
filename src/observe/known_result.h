// A result the walk already knows (it has a Result entry): only a change in
// the processors it claims is reported. After a process restart the first
// walk announces every known result once, the resources table being empty.
#pragma once

#include "client/client_session.h"
#include "observe/walk_step.h"

// session.current.result_name and project_url are set by the walk.
WalkStep known_result(TaskContext& ctx, ClientSession& session, const ListedResult& result);
