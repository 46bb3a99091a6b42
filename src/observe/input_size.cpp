#include "observe/input_size.h"

#include <cstdio>

#include "client/state_source.h"
#include "state/number_text.h"
#include "storage/file_sizes.h"

void measure_work_unit_input(TaskContext& ctx, ClientSession& session) {
    CurrentTask& task = session.current;
    const auto inputs = session.answers().work_unit_inputs(task.wu_name);
    if (!inputs) return;  // a source that names no files: nothing to measure
    const std::string dir = ctx.tables.Dir[task.result_name];

    task.size_total = 0.0;
    for (const std::string& name : *inputs) {
        // A name that could leave the project directory fails like a missing file.
        const std::string path = file_path_in(dir, name);
        if (!path.empty()) {
            task.file_path = path;
            if (ctx.tables.File.count(task.file_path) != 0) continue;  // counted by an earlier work unit
            if (const std::optional<double> size = measured_size(task.file_path)) {
                task.file_size = *size;
                task.size_total += *size;
                ctx.tables.File[task.file_path] = *size;
                continue;
            }
        }
        std::fprintf(stderr, "Erreur assignation taille wu\n");
        return;
    }
    ctx.tables.Download[task.result_name] = task.project_name + ";" + task.app_name + "|" +
                                            task.user_friendly_name + ";" + size_text(task.size_total) + ";";
}
