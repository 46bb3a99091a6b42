#include "observe/input_size.h"

#include <cstdio>

#include "client/client_state.h"
#include "platform/file_status.h"
#include "state/number_text.h"
#include "storage/data_dir.h"

void measure_work_unit_input(TaskContext& ctx, ClientSession& session) {
    if (!session.state.file_route()) return;
    CurrentTask& task = session.current;
    const std::string dir = ctx.tables.Dir[task.result_name];

    task.size_total = 0.0;
    pugi::xml_node workunit = find_workunit_node(session, task.wu_name);
    for (pugi::xml_node ref = workunit.child("file_ref"); ref; ref = ref.next_sibling("file_ref")) {
        const std::string name = ref.child_value("file_name");
        // A name that could leave the project directory fails like a missing file.
        if (is_plain_file_name(name)) {
            task.file_path = dir + "/" + name;
            if (ctx.tables.File.count(task.file_path) != 0) continue;  // counted by an earlier work unit
            double size = 0.0;
            if (platform::file_size(task.file_path, size)) {
                task.file_size = size;
                task.size_total += size;
                ctx.tables.File[task.file_path] = size;
                continue;
            }
        }
        std::fprintf(stderr, "Erreur assignation taille wu\n");
        return;
    }
    ctx.tables.Download[task.result_name] = task.project_name + ";" + task.app_name + "|" +
                                            task.user_friendly_name + ";" + size_text(task.size_total) + ";";
}
