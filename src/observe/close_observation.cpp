#include "observe/close_observation.h"

#include "observe/new_wu.h"
#include "state/checkpoint.h"
#include "state/number_text.h"
#include "storage/file_table.h"

void close_observation(TaskContext& ctx, ClientSession& session) {
    const int32_t t = ctx.counters.last_cycle_start;
    recherche_new_wu(ctx, session);

    for (const auto& [app, value] : ctx.tables.Dl_app) ctx.output.printf("%d;Dl_app;%s;\n", t, value.c_str());

    // Results still followed: their counts are reported here and restart
    // from 0 in a later task.
    for (const auto& [key, cycles] : ctx.tables.Run) {
        auto resources = ctx.lists.resources.find(key);
        if (resources != ctx.lists.resources.end()) {
            ctx.output.printf("%d;run;%s;%d;%s\n", t, key.c_str(), truncate_to_int32(cycles),
                              resources->second.c_str());
        } else {
            ctx.output.printf("%d;run;%s;%d\n", t, key.c_str(), truncate_to_int32(cycles));
        }
    }
    ctx.output.flush();

    for (const std::string& task : ctx.lists.activetask) ctx.output.printf("Activetask\t%s\n", task.c_str());
    prune_file_table(ctx);
    ctx.tables.Run.clear();
    (void)save_checkpoint(ctx);
    ctx.output.flush();
}
