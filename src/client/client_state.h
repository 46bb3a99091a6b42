// The client state document: read at most once per phase, from
// client_state.xml when it parses ("file" route), otherwise with get_state
// ("rpc" route); the load chooses the source that session.answers()
// (client/state_source.h) asks. The lookups take their inputs from and
// deliver their answers to session.current; values from the client only
// ever reach a query as bound variables. A lookup that finds nothing delivers the empty
// text (false for the non-CPU-intensive flag) on both routes.
#pragma once

#include <string>

#include "client/client_session.h"

// Empties the document and marks the state not loaded (every cycle start).
void reset_client_state(ClientSession& session);
// Marks the state not loaded, so the next load reads it afresh.
void invalidate_client_state(ClientSession& session);
// Makes the state available; false when neither source could be read
// (reported, last_failed_request set).
bool load_client_state(ClientSession& session);
// The same for final figures, which the list of all results holds: the
// state file, else get_all_results ("rpc" route, rpc_state left as it was).
bool load_final_state(ClientSession& session);
// The file route alone: loads data_dir/client_state.xml; true when it parsed
// (loaded and source "file" are then set).
bool load_client_state_file(ClientSession& session);

void lookup_project_name(ClientSession& session);        // project_url -> project_name
void lookup_non_cpu_intensive(ClientSession& session, std::string url);  // -> non_cpu_intensive
void lookup_hostid(ClientSession& session);              // project_url -> hostid_text
void lookup_app_name(ClientSession& session);            // wu_name -> app_name
// project_url + app_name -> user_friendly_name, from the project's own app.
void lookup_user_friendly_name(ClientSession& session);
// project_url + app_name + version -> platform; on the file route also the
// application's size into Dl_app, once per application of a project.
void lookup_app_version(ClientSession& session);

// The first <workunit> / <result> under <client_state> in client_state.xml
// whose <name> is `name`; an empty node when there is none or the state
// came over GUI RPC. For tests and benchmarks: the observation asks
// through session.answers().
pugi::xml_node find_workunit_node(ClientSession& session, const std::string& name);
pugi::xml_node find_result_node(ClientSession& session, const std::string& name);
