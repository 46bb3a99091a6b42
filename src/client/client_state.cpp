#include "client/client_state.h"

#include "client/state_queries.h"
#include "client/state_source.h"

// A miss delivers the empty text on both routes: callers detect a failed
// lookup only by an empty text, and an rpc-route miss must not leave the
// previous result's project or application in place.

void lookup_project_name(ClientSession& session) {
    CurrentTask& current = session.current;
    current.project_name = session.answers().project_name(current.project_url);
}

void lookup_non_cpu_intensive(ClientSession& session, std::string url) {
    session.current.non_cpu_intensive = session.answers().non_cpu_intensive(url);
}

void lookup_hostid(ClientSession& session) {
    CurrentTask& current = session.current;
    current.hostid_text = session.answers().hostid_text(current.project_url);
}

void lookup_app_name(ClientSession& session) {
    CurrentTask& current = session.current;
    current.app_name = session.answers().app_name(current.wu_name);
}

void lookup_user_friendly_name(ClientSession& session) {
    CurrentTask& current = session.current;
    current.user_friendly_name = session.answers().user_friendly_name(current.project_url, current.app_name);
}

// The document is empty whenever the state came over GUI RPC: a failed
// file load leaves nothing in it.
pugi::xml_node find_workunit_node(ClientSession& session, const std::string& name) {
    return state_queries::file_workunit(session.state, name);
}

pugi::xml_node find_result_node(ClientSession& session, const std::string& name) {
    return state_queries::file_result(session.state, name);
}
