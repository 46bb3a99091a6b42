/*
 * Counts results received since the last period closed, per project and application, and prints
 * the totals when the period ends. Every count is raised in count_new_wu, which also notes the
 * result's name. The closing search passes the client's full list through the same time test and
 * two membership tests first, then prints, empties both tables and moves last_new_wu.
 */
#include "observe/new_wu.h"

#include <cstdio>

#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "observe/name_caches.h"
#include "state/diagnostics.h"
#include "state/request_outcome.h"

std::string new_wu_key(const CurrentTask& task) {
    return task.project_name + ";" + task.app_name + "|" + task.user_friendly_name;
}

void count_new_wu(TaskContext& ctx, const std::string& key, double received_time, const std::string& result_name) {
    // Strictly later: with last_new_wu at 1000, a time of 1000.0 is not counted and 1000.5 is. The
    // negated form also turns away a NaN.
    if (!(received_time > static_cast<double>(ctx.counters.last_new_wu))) return;
    ctx.tables.New_wu[key] += 1;
    ctx.tables.New_wu_counted.insert(result_name);
}

namespace {

// Counts one result of the client's full list unless it was counted in
// this period already: by the walk (its Delai entry, or its name noted when
// it finished since) or earlier in this search.
void count_unseen_result(TaskContext& ctx, ClientSession& session, const ListedResult& result) {
    CurrentTask& task = session.current;
    task.result_name = result.name;
    task.wu_name = result.wu_name;
    task.received_time = result.received_time;
    // The tests come before the name lookups, so old or already counted results cost no lookup and
    // print no error.
    if (!(task.received_time > static_cast<double>(ctx.counters.last_new_wu))) return;
    if (ctx.tables.Delai.count(task.result_name) != 0) return;
    if (ctx.tables.New_wu_counted.count(task.result_name) != 0) return;

    // The URL is the cache key of the project name, and URL and app_name together are the key of
    // the friendly name, so the fields must be filled in this order.
    task.project_url = result.project_url;
    if (!find_project_name(ctx, session)) {
        std::fprintf(stderr, "%s Erreur assignation project_name (recherche new_wu)\n", msg_prefix());
        return;
    }
    lookup_app_name(session);
    if (task.app_name.empty()) {
        std::fprintf(stderr, "%s Erreur assignation app_name (recherche new_wu)\n", msg_prefix());
        return;
    }
    if (!find_user_friendly_name(ctx, session)) {
        std::fprintf(stderr, "%s Erreur assignation user_friendly_name (recherche new_wu)\n", msg_prefix());
        return;
    }
    count_new_wu(ctx, new_wu_key(task), task.received_time, task.result_name);
}

}  // namespace

void recherche_new_wu(TaskContext& ctx, ClientSession& session) {
    invalidate_client_state(session);
    if (request_outcome(ctx, get_all_results(session), "result (new WU)")) {
        if (load_client_state(session)) {
            for (const ListedResult& result : session.all_results.results) count_unseen_result(ctx, session, result);
        }
    }

    // Reached even when the request or the state load failed, so counts gathered earlier in the
    // period are still printed. The records carry this new value as their time.
    ctx.counters.last_new_wu = ctx.now();
    for (const auto& [key, count] : ctx.tables.New_wu) {
        ctx.output.printf("%d;New_wu;%s;%d\n", ctx.counters.last_new_wu, key.c_str(), count);
    }
    ctx.tables.New_wu.clear();
    ctx.tables.New_wu_counted.clear();
}
