/*
 * Writes out what the tables still hold at the end, then saves a checkpoint. Order matters: Run is
 * read for its records before it is cleared, and cleared before the checkpoint, so counts already
 * reported are gone from the tables by then.
 */
#include "observe/close_observation.h"

#include "observe/new_wu.h"
#include "observe/run_record.h"
#include "state/checkpoint.h"
#include "storage/file_table.h"

void close_observation(TaskContext& ctx, ClientSession& session) {
    const int32_t t = ctx.counters.last_cycle_start;
    recherche_new_wu(ctx, session);

    for (const auto& [app, value] : ctx.tables.Dl_app) ctx.output.printf("%d;Dl_app;%s;\n", t, value.c_str());

    // Results still followed: their counts are reported here and restart
    // from 0 in a later task.
    for (const auto& [key, cycles] : ctx.tables.Run) {
        auto resources = ctx.lists.resources.find(key);
        // A result without a resources entry still gets its run record, with a null pointer in
        // place of the text.
        const bool known = resources != ctx.lists.resources.end();
        write_run_record(ctx, key, cycles, known ? &resources->second : nullptr, RunRecordEnd::closing);
    }
    ctx.output.flush();

    for (const std::string& task : ctx.lists.activetask) ctx.output.printf("Activetask\t%s\n", task.c_str());
    prune_file_table(ctx);
    ctx.tables.Run.clear();
    (void)save_checkpoint(ctx);
    ctx.output.flush();
}
