#include "client/listed_result.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "gui_rpc_client.h"
#include "parse.h"

namespace {

// The library's parser cuts an overlong text to size-1 bytes and leaves the
// last byte as it was, unterminated: the text ends there all the same.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, std::find(field, field + N - 1, '\0'));
}

}  // namespace

ListedResult listed_result_of(const RESULT& result) {
    ListedResult listed;
    listed.name = text_of(result.name);
    listed.wu_name = text_of(result.wu_name);
    listed.project_url = text_of(result.project_url);
    listed.plan_class = text_of(result.plan_class);
    listed.resources = text_of(result.resources);
    listed.received_time = result.received_time;
    listed.report_deadline = result.report_deadline;
    listed.elapsed_time = result.elapsed_time;
    listed.estimated_cpu_time_remaining = result.estimated_cpu_time_remaining;
    listed.current_cpu_time = result.current_cpu_time;
    listed.checkpoint_cpu_time = result.checkpoint_cpu_time;
    listed.final_cpu_time = result.final_cpu_time;
    listed.final_elapsed_time = result.final_elapsed_time;
    listed.working_set_size_smoothed = result.working_set_size_smoothed;
    listed.version_num = result.version_num;
    listed.state = result.state;
    listed.exit_status = result.exit_status;
    listed.slot = result.slot;
    listed.pid = result.pid;
    listed.active_task_state = result.active_task_state;
    listed.ready_to_report = result.ready_to_report;
    listed.active_task = result.active_task;
    listed.suspended_via_gui = result.suspended_via_gui;
    listed.project_suspended_via_gui = result.project_suspended_via_gui;
    return listed;
}

// The library's loop, line for line. Its SET_LOCALE is left out: the
// library is built with per-thread locales, where it does nothing, and the
// header's other variant would switch the process locale instead.
int get_listed_results(RPC_CLIENT& client, ListedResults& list, bool active_only) {
    char buf[256];
    RPC rpc(&client);
    list.clear();
    std::snprintf(buf, sizeof buf, "<get_results>\n<active_only>%d</active_only>\n</get_results>\n",
                  active_only ? 1 : 0);
    const int status = rpc.do_rpc(buf);
    if (status != 0) return status;

    RESULT result;  // reused: parse fills what the reply has, clear() the rest
    while (rpc.fin.fgets(buf, 256)) {
        if (match_tag(buf, "</results>")) break;
        if (match_tag(buf, "<result>")) {
            result.clear();
            result.parse(rpc.xp);
            list.results.push_back(listed_result_of(result));
        }
    }
    return 0;
}
