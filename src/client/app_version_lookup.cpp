#include <cstdio>

#include "client/client_state.h"
#include "client/state_source.h"
#include "state/number_text.h"
#include "state/table_keys.h"
#include "storage/file_sizes.h"

namespace {

// The application's size: its version's files in the project directory.
// Measured once per application of a project; a size of 0 is retried next
// time.
void measure_application(ClientSession& session, const std::vector<std::string>& files, const std::string& dir) {
    CurrentTask& current = session.current;
    Tables& tables = session.ctx.tables;
    current.size_total = 0.0;
    for (const std::string& name : files) {
        const std::string path = file_path_in(dir, name);
        if (path.empty()) continue;  // would name a file outside the directory
        current.file_path = path;
        const std::optional<double> size = measured_size(path);
        if (!size) continue;
        current.file_size = *size;
        current.size_total += *size;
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
    StateSource& answers = session.answers();
    const std::string dir = tables.Dir[current.result_name];  // an absent entry is created empty
    // Only a source that names the version's files gives a size.
    if (tables.Dl_app.count(app_key(current.project_url, current.app_name)) == 0) {
        const auto files =
            answers.app_version_files(current.project_url, current.app_name, current.version_num_text);
        if (files) measure_application(session, *files, dir);
    }
    current.platform =
        answers.platform(current.project_url, current.app_name, current.version_num, current.version_num_text);
}
