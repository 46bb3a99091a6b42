#include "client/client_state.h"

#include "client/state_queries.h"
#include "state/number_text.h"

using namespace state_queries;

// A miss delivers the empty text on both routes: callers detect a failed
// lookup only by an empty text, and an rpc-route miss must not leave the
// previous result's project or application in place.

void lookup_project_name(ClientSession& session) {
    CurrentTask& current = session.current;
    if (session.state.file_route()) {
        current.project_name = file_project(session.state, current.project_url).child_value("project_name");
        return;
    }
    const PROJECT* project = rpc_project(session.state.rpc_state, current.project_url);
    current.project_name = project ? project->project_name : std::string();
}

void lookup_non_cpu_intensive(ClientSession& session, std::string url) {
    if (session.state.file_route()) {
        session.current.non_cpu_intensive = file_non_cpu_intensive(session.state, url);
        return;
    }
    const PROJECT* project = rpc_project(session.state.rpc_state, url);
    session.current.non_cpu_intensive = project && project->non_cpu_intensive;
}

void lookup_hostid(ClientSession& session) {
    CurrentTask& current = session.current;
    if (session.state.file_route()) {
        current.hostid_text = file_project(session.state, current.project_url).child_value("hostid");
        return;
    }
    const PROJECT* project = rpc_project(session.state.rpc_state, current.project_url);
    current.hostid_text = project ? number_text(static_cast<int32_t>(project->hostid)) : std::string();
}

void lookup_app_name(ClientSession& session) {
    CurrentTask& current = session.current;
    if (session.state.file_route()) {
        current.app_name = file_workunit(session.state, current.wu_name).child_value("app_name");
        return;
    }
    const WORKUNIT* workunit = rpc_workunit(session.state, current.wu_name);
    current.app_name = workunit ? workunit->app_name : "";
}

void lookup_user_friendly_name(ClientSession& session) {
    CurrentTask& current = session.current;
    if (session.state.file_route()) {
        current.user_friendly_name =
            file_app(session.state, current.project_url, current.app_name).child_value("user_friendly_name");
        return;
    }
    const APP* app = rpc_app(session.state.rpc_state, current.project_url, current.app_name);
    current.user_friendly_name = app ? app->user_friendly_name : "";
}

pugi::xml_node find_workunit_node(ClientSession& session, const std::string& name) {
    if (!session.state.file_route()) return pugi::xml_node();
    return file_workunit(session.state, name);
}

pugi::xml_node find_result_node(ClientSession& session, const std::string& name) {
    if (!session.state.file_route()) return pugi::xml_node();
    return file_result(session.state, name);
}
