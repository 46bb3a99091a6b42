/*
 * Compares the processors a known result claims now with the text last stored under its run key,
 * and writes a resources record only when they differ. Without the client state the walk ends;
 * without a project name only this result is skipped.
 */
#include "observe/known_result.h"

#include <cstdio>

#include "client/client_state.h"
#include "observe/name_caches.h"
#include "observe/resources.h"
#include "state/diagnostics.h"

WalkStep known_result(TaskContext& ctx, ClientSession& session, const ListedResult& result) {
    if (!load_client_state(session)) return WalkStep::end_walk;
    CurrentTask& task = session.current;
    if (!find_project_name(ctx, session)) {
        std::fprintf(stderr, "%s Erreur assignation project_name (node result)\n", msg_prefix());
        return WalkStep::next_result;
    }

    const std::string resources = resources_text(session, result);
    const std::string run_key = run_key_of(ctx.tables, task.result_name);
    auto stored = ctx.lists.resources.find(run_key);
    if (stored == ctx.lists.resources.end() || stored->second != resources) {
        // Stored before writing, so later cycles stay silent until the text changes again.
        ctx.lists.resources[run_key] = resources;
        write_resources_record(ctx, task.result_name, ctx.tables.Result[task.result_name], resources);
    }
    return WalkStep::go_on;
}
