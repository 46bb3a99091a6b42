/*
 * Takes the client's active results in list order and carries each as far as it qualifies. A
 * result is set in session.current, goes through the new or the known branch, and must then be
 * unsuspended and executing to reach the active-project step and the sampling. An end_walk from a
 * step stops the loop; other values move on to the next result.
 */
#include "observe/walk.h"

#include "observe/active_project.h"
#include "observe/first_sight.h"
#include "observe/known_result.h"
#include "observe/usage_sampling.h"
#include "state/number_text.h"

namespace {

// The client's number for a result whose input files are downloaded.
constexpr int kResultFilesDownloaded = 2;
constexpr int kTaskExecuting = 1;

// Executing means this, and an active task in state 1.
bool is_unsuspended_task(const ListedResult& result) {
    return result.state == kResultFilesDownloaded && !result.suspended_via_gui && !result.project_suspended_via_gui &&
           result.active_task;
}

WalkStep walk_one(TaskContext& ctx, ClientSession& session, const ListedResult& result) {
    CurrentTask& task = session.current;
    task.result_name = result.name;
    task.project_url = result.project_url;
    const bool known = ctx.tables.Result.count(task.result_name) != 0;
    WalkStep step = known ? known_result(ctx, session, result) : first_sight(ctx, session, result);
    if (step != WalkStep::go_on) return step;

    if (!is_unsuspended_task(result)) return WalkStep::next_result;
    // Set before the executing test, and needed by usage_sampling, which measures the slot
    // directory from it.
    ctx.lists.slot_text = number_text(static_cast<int32_t>(result.slot));
    if (result.active_task_state != kTaskExecuting) return WalkStep::next_result;

    step = active_project_step(ctx, session);
    // Only end_walk matters here: after any other answer the sample is still taken.
    if (step == WalkStep::end_walk) return step;
    usage_sampling(ctx, session, result);
    return WalkStep::go_on;
}

}  // namespace

void walk_active_results(TaskContext& ctx, ClientSession& session) {
    // Cleared before the loop, so a walk that ends early leaves nothing from the previous cycle.
    ctx.lists.activetask.clear();
    ctx.lists.running_cpu_sum = 0.0;
    for (const ListedResult& result : session.active_results.results) {
        if (walk_one(ctx, session, result) == WalkStep::end_walk) return;
    }
}
