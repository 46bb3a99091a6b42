// The selections behind the lookups, one set per route. File route: the
// first element under <client_state> in document order whose key child
// equals the value, through the index when there is one and an XPath query
// with bound variables otherwise. Rpc route: the first entry of the
// CC_STATE list whose key field equals the value byte for byte.
// Applications and their versions are looked up within one project (by its
// master URL): projects may share an application name.
#pragma once

#include <string>

#include "client/client_session.h"

namespace state_queries {

pugi::xml_node file_project(const ClientStateDoc& state, const std::string& master_url);
// Some project with this URL has a <non_cpu_intensive> child.
bool file_non_cpu_intensive(const ClientStateDoc& state, const std::string& master_url);
pugi::xml_node file_app(const ClientStateDoc& state, const std::string& master_url, const std::string& name);
pugi::xml_node file_app_version(const ClientStateDoc& state, const std::string& master_url,
                                const std::string& app_name, const std::string& version_num_text);
pugi::xml_node file_workunit(const ClientStateDoc& state, const std::string& name);
pugi::xml_node file_result(const ClientStateDoc& state, const std::string& name);

const PROJECT* rpc_project(const CC_STATE& state, const std::string& master_url);
const APP* rpc_app(const CC_STATE& state, const std::string& master_url, const std::string& name);
const APP_VERSION* rpc_app_version(const CC_STATE& state, const std::string& master_url,
                                   const std::string& app_name, int version_num);
// Through the work unit index of `state` (made here at the first lookup).
const WORKUNIT* rpc_workunit(ClientStateDoc& state, const std::string& name);

}  // namespace state_queries
