/*
 * Finds projects, applications, versions, work units and results in the loaded client state
 * document. Each lookup asks the index when the state has one and otherwise runs an XPath query
 * for the same element, so a change to one route has to be mirrored in the other. Applications and
 * versions are siblings of their project, not children, and belong to the nearest project before
 * them. A miss gives an empty node.
 */
#include "client/state_index.h"
#include "client/state_queries.h"

namespace state_queries {

namespace {

// Client values reach the query only as bound variables, so an apostrophe
// or a bracket in a URL or a name cannot change what is selected.
pugi::xml_node xpath_select(const ClientStateDoc& state, const char* query, const std::string& value,
                            const std::string& second = std::string(), const std::string& third = std::string()) {
    // pugixml resolves variable names while it compiles the query, so all three are set first, and
    // the set must outlive the query. A query that names only $value ignores the others.
    pugi::xpath_variable_set variables;
    variables.set("value", value.c_str());
    variables.set("second", second.c_str());
    variables.set("third", third.c_str());
    pugi::xpath_query compiled(query, &variables);
    return state.document.select_node(compiled).node();
}

pugi::xml_node first_indexed(const ClientStateDoc& state, StateIndex::Kind kind, const std::string& value) {
    // Keys are compared as the C texts the XPath variables would hold.
    const std::vector<pugi::xml_node>& found = state.index->matches(kind, std::string(value.c_str()));
    return found.empty() ? pugi::xml_node() : found.front();
}

// Looks at each child of that name, not just the first, because an XPath comparison such as [name
// = $value] holds as soon as one of them matches.
bool has_child_with_value(pugi::xml_node element, const char* child, const std::string& value) {
    for (pugi::xml_node node = element.child(child); node; node = node.next_sibling(child)) {
        if (StateIndex::string_value(node) == value) return true;
    }
    return false;
}

// The element belongs to a project with this URL.
bool in_project(const ClientStateDoc& state, pugi::xml_node element, const std::string& master_url) {
    return has_child_with_value(state.index->project_of(element), "master_url", master_url.c_str());
}

}  // namespace

pugi::xml_node file_project(const ClientStateDoc& state, const std::string& master_url) {
    if (state.index) return first_indexed(state, StateIndex::Kind::project, master_url);
    return xpath_select(state, "/client_state/project[master_url = $value]", master_url);
}

bool file_non_cpu_intensive(const ClientStateDoc& state, const std::string& master_url) {
    if (state.index) {
        // Goes past the first match: if two projects share the URL and only the second has the
        // flag, the XPath query finds it too.
        for (pugi::xml_node project : state.index->matches(StateIndex::Kind::project, master_url.c_str())) {
            if (project.child("non_cpu_intensive")) return true;
        }
        return false;
    }
    return !xpath_select(state, "/client_state/project[master_url = $value][non_cpu_intensive]", master_url).empty();
}

// The nearest project before an element is the one it belongs to.
pugi::xml_node file_app(const ClientStateDoc& state, const std::string& master_url, const std::string& name) {
    if (state.index) {
        // The same application name can occur under several projects. With project A, app x,
        // project B, app x, a search for x in B passes over the first x, whose nearest project is
        // A.
        for (pugi::xml_node app : state.index->matches(StateIndex::Kind::app, name.c_str())) {
            if (in_project(state, app, master_url)) return app;
        }
        return pugi::xml_node();
    }
    return xpath_select(state, "/client_state/app[name = $value][preceding-sibling::project[1][master_url = $second]]",
                        name, master_url);
}

// The version is compared as text, so "703" does not match "0703".
pugi::xml_node file_app_version(const ClientStateDoc& state, const std::string& master_url,
                                const std::string& app_name, const std::string& version_num_text) {
    if (state.index) {
        std::string version(version_num_text.c_str());
        for (pugi::xml_node v : state.index->matches(StateIndex::Kind::app_version, app_name.c_str())) {
            if (has_child_with_value(v, "version_num", version) && in_project(state, v, master_url)) return v;
        }
        return pugi::xml_node();
    }
    return xpath_select(state,
                        "/client_state/app_version[app_name = $value and version_num = $second]"
                        "[preceding-sibling::project[1][master_url = $third]]",
                        app_name, version_num_text, master_url);
}

// Searched by name alone: no project narrows the choice when a name occurs twice.
pugi::xml_node file_workunit(const ClientStateDoc& state, const std::string& name) {
    if (state.index) return first_indexed(state, StateIndex::Kind::workunit, name);
    return xpath_select(state, "/client_state/workunit[name = $value]", name);
}

pugi::xml_node file_result(const ClientStateDoc& state, const std::string& name) {
    if (state.index) return first_indexed(state, StateIndex::Kind::result, name);
    return xpath_select(state, "/client_state/result[name = $value]", name);
}

}  // namespace state_queries
