// A result the walk meets for the first time (no Result entry): identify
// it, enter it in the tables the other observation steps work from, and
// announce it with its delai and resources records. Steps that stop at a
// message leave the result unknown, so the next walk tries again.
#pragma once

#include "client/client_session.h"
#include "observe/walk_step.h"

// session.current.result_name and project_url are set by the walk.
WalkStep first_sight(TaskContext& ctx, ClientSession& session, const ListedResult& result);
