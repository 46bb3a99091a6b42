// The application version a result runs, announced once at first sight:
// the result descriptor names platform and plan class only, so two
// versions of one application on one platform would look alike.
#pragma once

#include <string>

#include "state/task_context.h"

// "T;version;RESULT;VERSION_NUM": the client's version number of the
// result (<version_num> in client_state.xml, RESULT::version_num over RPC).
void write_version_record(TaskContext& ctx, const std::string& result_name, int version_num);
