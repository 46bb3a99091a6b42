// The Project and App tables as caches in front of the client state: a
// project URL or application is looked up only until its first successful
// lookup in the task. Both need the client state loaded; the callers
// report an empty name with their own message.
#pragma once

#include "client/client_session.h"

// project_url -> project_name; false when the name stays empty.
bool find_project_name(TaskContext& ctx, ClientSession& session);
// project_url + app_name -> user_friendly_name; false when the name stays empty.
bool find_user_friendly_name(TaskContext& ctx, ClientSession& session);
