/*
 * Accounts for one executing result per call and writes two announcement records when its project
 * name has not been reported yet. The result name leads to the descriptor, and the two together
 * form the key of the resources text, which feeds both the running sum and the task list. Those
 * two are updated before the client state is needed, so a walk that ends here has still counted
 * the result.
 */
#include "observe/active_project.h"

#include <algorithm>
#include <cstdlib>

#include "client/client_state.h"
#include "platform/cpu_clock.h"

double leading_number(const std::string& text) {
    size_t length = 0;
    while (length < text.size() && ((text[length] >= '0' && text[length] <= '9') || text[length] == '.')) ++length;
    // Cutting the text first keeps atof from reading an exponent: "2e3" gives 2, not 2000.
    return length == 0 ? 0.0 : std::atof(text.substr(0, length).c_str());
}

WalkStep active_project_step(TaskContext& ctx, ClientSession& session) {
    CurrentTask& task = session.current;
    const std::string descriptor = ctx.tables.Result[task.result_name];
    const std::string resources = ctx.lists.resources[task.result_name + ";" + descriptor];
    ctx.lists.running_cpu_sum += leading_number(resources);
    ctx.lists.activetask.push_back(descriptor + ";" + resources);

    std::vector<std::string>& reported = ctx.tables.Active_project;
    if (std::find(reported.begin(), reported.end(), task.project_name) != reported.end()) return WalkStep::go_on;
    if (!load_client_state(session)) return WalkStep::end_walk;
    lookup_hostid(session);
    const int32_t mhz = platform::measure_cpu_mhz();
    ctx.output.printf("%d;active_project;%s;%s;%d;%d;%s\n", ctx.counters.last_cycle_start, task.project_name.c_str(),
                      ctx.host.p_model.c_str(), ctx.host.p_ncpus, mhz, task.hostid_text.c_str());
    ctx.output.printf("projet;%s;%s\n", task.project_url.c_str(), task.project_name.c_str());
    // Entered only after both records are written, so a project whose client state could not be
    // loaded is still unreported at the next call.
    reported.push_back(task.project_name);
    return WalkStep::go_on;
}
