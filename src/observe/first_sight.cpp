/*
 * Identifies a new result step by step, each step leaving in session.current what later ones need:
 * project, application, version and platform, and finally the descriptor joined from them. The
 * client state has to load before any lookup. The Result entry is made only after the last step
 * that can stop, while Dir and Nb_file_result are set earlier and simply set again on another
 * attempt. The records and the Run entry come after that.
 */
#include "observe/first_sight.h"

#include <cstdio>

#include "client/client_state.h"
#include "client/state_source.h"
#include "observe/input_size.h"
#include "observe/limits_record.h"
#include "observe/name_caches.h"
#include "observe/new_wu.h"
#include "observe/resources.h"
#include "observe/result_descriptor.h"
#include "observe/version_record.h"
#include "state/diagnostics.h"
#include "state/number_text.h"
#include "storage/data_dir.h"

namespace {

// The Platform table as a cache in front of lookup_app_version.
bool find_platform(TaskContext& ctx, ClientSession& session, const std::string& platform_key) {
    CurrentTask& task = session.current;
    auto found = ctx.tables.Platform.find(platform_key);
    if (found != ctx.tables.Platform.end()) {
        task.platform = found->second;
        return true;
    }
    lookup_app_version(session);
    // Only a platform that was found is cached, so a failed lookup is tried again for the next
    // result with the same key.
    if (task.platform.empty()) return false;
    ctx.tables.Platform[platform_key] = task.platform;
    return true;
}

// The Delai entry with its count and record, once per result.
void enter_delai(TaskContext& ctx, ClientSession& session, const ListedResult& result) {
    CurrentTask& task = session.current;
    if (ctx.tables.Delai.count(task.result_name) != 0) return;
    const std::string deadline = number_text(truncate_to_int32(result.report_deadline));
    task.received_time = result.received_time;
    task.received_time_text = number_text(truncate_to_int32(task.received_time));
    count_new_wu(ctx, new_wu_key(task), task.received_time, task.result_name);
    // Both times share one entry, as in "1700000000;1700600000". The received time must stay
    // first, because earliest_end reads only the leading number.
    ctx.tables.Delai[task.result_name] = task.received_time_text + ";" + deadline;
    ctx.output.printf("%d;delai;%s;%s|%s;;%s;%s\n", ctx.counters.last_cycle_start, task.project_name.c_str(),
                      task.app_name.c_str(), ctx.tables.App[task.app_name].c_str(), task.received_time_text.c_str(),
                      deadline.c_str());
}

}  // namespace

WalkStep first_sight(TaskContext& ctx, ClientSession& session, const ListedResult& result) {
    if (!load_client_state(session)) return WalkStep::end_walk;
    CurrentTask& task = session.current;
    Tables& tables = ctx.tables;

    if (!find_project_name(ctx, session)) {
        std::fprintf(stderr, "%s Erreur assignation project_name (node result) - project_url: %s\n", msg_prefix(),
                     task.project_url.c_str());
        // A missing client state ends the walk, whereas a failed identification gives up this
        // result alone.
        return WalkStep::next_result;
    }
    // Set before the lookup, which is handed only the session and so can learn of the work unit
    // only from there.
    task.wu_name = result.wu_name;
    lookup_app_name(session);
    if (!find_user_friendly_name(ctx, session)) {
        std::fprintf(stderr, "%s Erreur assignation user_friendly_name (node app) - app_name: %s\n", msg_prefix(),
                     task.app_name.c_str());
        return WalkStep::next_result;
    }

    // The input measurement builds its file paths from this Dir entry, so it has to be made first.
    tables.Dir[task.result_name] = project_dir_of(ctx.settings.data_dir, task.project_url);
    tables.Nb_file_result[task.result_name] = 0;
    // When the inputs are not named or one cannot be measured, no Download entry is made here and
    // first sight carries on regardless.
    measure_work_unit_input(ctx, session);

    task.version_num = result.version_num;
    task.version_num_text = number_text(static_cast<int32_t>(task.version_num));
    // Application "abc" at version 712 gives the key "abc_712"; the plan class is not part of it.
    const std::string platform_key = task.app_name + "_" + task.version_num_text;
    if (!find_platform(ctx, session, platform_key)) {
        std::fprintf(stderr, "%s Erreur assignation platform (node app_version) - app_name: %s - version_num: %s\n",
                     msg_prefix(), task.app_name.c_str(), task.version_num_text.c_str());
        return WalkStep::next_result;
    }
    task.plan_class = result.plan_class;

    enter_delai(ctx, session, result);
    // The Platform entry is sure to exist here, since find_platform returns true only with one in
    // place.
    const std::string descriptor =
        descriptor_text({ctx.host.p_model, task.project_name, task.app_name + "|" + tables.App[task.app_name],
                         tables.Platform[platform_key], task.plan_class});
    // From here on the result counts as known. The entry is made before run_key_of, which is given
    // the tables to work from.
    tables.Result[task.result_name] = descriptor;

    const std::string run_key = run_key_of(tables, task.result_name);
    const std::string resources = resources_text(session, result);
    ctx.lists.resources.emplace(run_key, resources);  // an entry from before stays
    // The record carries the text just made, even where the list kept an older one for the same
    // key.
    write_resources_record(ctx, task.result_name, descriptor, resources);
    write_version_record(ctx, task.result_name, task.version_num);
    StateSource& answers = session.answers();
    write_limits_record(ctx, task.result_name, answers.work_unit_limits(task.wu_name),
                        answers.version_flops(task.app_name, task.version_num, task.version_num_text));
    // The count starts at 0, replacing any entry under this key. The entry must exist even with no
    // cycles counted, because the finish group writes no run record without it.
    tables.Run[run_key] = 0.0;
    return WalkStep::go_on;
}
