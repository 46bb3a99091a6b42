/*
 * Answers name lookups from a table first and asks the client state only on a miss. Both finders
 * share one helper, which leaves the name in session.current on either path.
 */
#include "observe/name_caches.h"

#include "client/client_state.h"
#include "state/table_keys.h"

namespace {

// Copies the cached name, or looks it up and caches it when found.
bool cached_lookup(TextTable& cache, const std::string& key, std::string& name, void (*lookup)(ClientSession&),
                   ClientSession& session) {
    auto found = cache.find(key);
    if (found != cache.end()) {
        name = found->second;
        return true;
    }
    // The lookup returns nothing: it writes into session.current, so `name` must refer to the very
    // field it fills.
    lookup(session);
    // A failure is not cached, so the next call tries again.
    if (name.empty()) return false;
    cache[key] = name;
    return true;
}

}  // namespace

bool find_project_name(TaskContext& ctx, ClientSession& session) {
    CurrentTask& task = session.current;
    return cached_lookup(ctx.tables.Project, task.project_url, task.project_name, lookup_project_name, session);
}

bool find_user_friendly_name(TaskContext& ctx, ClientSession& session) {
    CurrentTask& task = session.current;
    return cached_lookup(ctx.tables.App, app_key(task.project_url, task.app_name), task.user_friendly_name,
                         lookup_user_friendly_name, session);
}
