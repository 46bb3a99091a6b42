// For each executing result of the walk: its processors go into the
// running-processor sum S, it joins the Activetask list, and the first
// executing result of a project in a task announces the project (the
// active_project and projet records, once per project name and task).
#pragma once

#include <string>

#include "client/client_session.h"
#include "observe/walk_step.h"

// The leading number of a resources text ("0.01 CPUs" -> 0.01); 0 when the
// text does not start with a digit or ".".
double leading_number(const std::string& text);

// end_walk when a new project is met and the client state is not available.
WalkStep active_project_step(TaskContext& ctx, ClientSession& session);
