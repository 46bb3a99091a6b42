#include <cstdio>

#include "client/client_state.h"
#include "client/state_queries.h"
#include "platform/file_status.h"
#include "state/number_text.h"
#include "state/table_keys.h"
#include "storage/data_dir.h"

namespace {

// The application's size: its version's files in the project directory.
// Measured once per application of a project; a size of 0 is retried next
// time.
void measure_application(ClientSession& session, pugi::xml_node version, const std::string& dir) {
    CurrentTask& current = session.current;
    Tables& tables = session.ctx.tables;
    current.size_total = 0.0;
    for (pugi::xml_node file_ref = version.child("file_ref"); file_ref;
         file_ref = file_ref.next_sibling("file_ref")) {
        std::string name = file_ref.child_value("file_name");
        if (!is_plain_file_name(name)) continue;  // would name a file outside the directory
        current.file_path = dir + "/" + name;
        double size = 0.0;
        if (!platform::file_size(current.file_path, size)) continue;
        current.file_size = size;
        current.size_total += size;
    }
    if (current.size_total == 0.0) {
        std::fputs("Erreur assignation taille application\n", stderr);
        return;
    }
    const std::string key = app_key(current.project_url, current.app_name);
    auto friendly = tables.App.find(key);
    tables.Dl_app[key] = current.project_name + ";" + current.app_name + "|" +
                                      (friendly == tables.App.end() ? std::string() : friendly->second) + ";" +
                                      size_text(current.size_total);
}

}  // namespace

void lookup_app_version(ClientSession& session) {
    CurrentTask& current = session.current;
    Tables& tables = session.ctx.tables;
    const std::string dir = tables.Dir[current.result_name];  // an absent entry is created empty
    if (!session.state.file_route()) {
        const APP_VERSION* version =
            state_queries::rpc_app_version(session.state.rpc_state, current.project_url, current.app_name,
                                           current.version_num);
        current.platform = version ? version->platform : "";
        return;
    }
    pugi::xml_node version =
        state_queries::file_app_version(session.state, current.project_url, current.app_name, current.version_num_text);
    if (tables.Dl_app.count(app_key(current.project_url, current.app_name)) == 0) {
        measure_application(session, version, dir);
    }
    current.platform = version.child_value("platform");
}
