/*
 * Looks up entries of a get_state reply by name, scanning the lists in reply order except for work
 * units, which go through an index built on first use. The pointers returned lead into the state's
 * own entries, so they must not be used after the next refill; null means no match.
 */
#include <cstring>

#include "client/state_queries.h"

namespace state_queries {

namespace {

template <typename Entry, typename Key>
const Entry* first_with(const std::vector<Entry*>& list, Key key, const std::string& value) {
    for (const Entry* entry : list) {
        if (std::strcmp(key(*entry), value.c_str()) == 0) return entry;
    }
    return nullptr;
}

// The library gives each entry the project it followed in the reply.
bool in_project(const PROJECT* project, const std::string& master_url) {
    // An entry without a project matches no URL.
    return project != nullptr && std::strcmp(project->master_url, master_url.c_str()) == 0;
}

}  // namespace

const PROJECT* rpc_project(const CC_STATE& state, const std::string& master_url) {
    return first_with(state.projects, [](const PROJECT& p) { return p.master_url; }, master_url);
}

const APP* rpc_app(const CC_STATE& state, const std::string& master_url, const std::string& name) {
    for (const APP* app : state.apps) {
        if (std::strcmp(app->name, name.c_str()) == 0 && in_project(app->project, master_url)) return app;
    }
    return nullptr;
}

const APP_VERSION* rpc_app_version(const CC_STATE& state, const std::string& master_url,
                                   const std::string& app_name, int version_num) {
    for (const APP_VERSION* v : state.app_versions) {
        // Versions that differ only in other fields, such as platform, are not told apart: the
        // first one listed wins.
        if (std::strcmp(v->app_name, app_name.c_str()) == 0 && v->version_num == version_num &&
            in_project(v->project, master_url)) {
            return v;
        }
    }
    return nullptr;
}

const WORKUNIT* rpc_workunit(ClientStateDoc& state, const std::string& name) {
    // A state holds a work unit per result: scanning it for every result
    // would cost N squared over a walk.
    if (!state.rpc_workunits_indexed) {
        // emplace keeps the first of two work units with the same name, as a scan would. The index
        // points into rpc_state, which is why get_state empties it and resets the flag before
        // refilling.
        for (const WORKUNIT* w : state.rpc_state.wus) state.rpc_workunits.emplace(w->name, w);
        state.rpc_workunits_indexed = true;
    }
    // Going through c_str() ends the name at an embedded NUL, as strcmp does in the other lookups.
    auto found = state.rpc_workunits.find(std::string_view(name.c_str()));
    return found == state.rpc_workunits.end() ? nullptr : found->second;
}

}  // namespace state_queries
