// The client's results as the task keeps them: only the fields it reads, a
// few hundred bytes a result where the library's RESULT takes about 10 KB.
// A get_results reply is read one result at a time through a single
// library record, so a list of N results never holds N of them.
#pragma once

#include <string>
#include <vector>

struct RESULT;
struct RPC_CLIENT;

// Named as in RESULT. Texts hold what the library's parser wrote: at most
// the array's size less one, an overlong text cut there.
struct ListedResult {
    std::string name;
    std::string wu_name;
    std::string project_url;
    std::string plan_class;
    std::string resources;
    double received_time = 0.0;
    double report_deadline = 0.0;
    double elapsed_time = 0.0;
    double estimated_cpu_time_remaining = 0.0;
    double current_cpu_time = 0.0;
    double checkpoint_cpu_time = 0.0;
    double final_cpu_time = 0.0;
    double final_elapsed_time = 0.0;
    double working_set_size_smoothed = 0.0;
    int version_num = 0;
    int state = 0;
    int exit_status = 0;
    int slot = 0;
    int pid = 0;  // the active task's process, 0 when the client names none
    int active_task_state = 0;
    bool ready_to_report = false;
    bool active_task = false;
    bool suspended_via_gui = false;
    bool project_suspended_via_gui = false;
};

ListedResult listed_result_of(const RESULT& result);

struct ListedResults {
    std::vector<ListedResult> results;

    void clear() { results.clear(); }
};

// RPC_CLIENT::get_results with the list held as ListedResults: the same
// request bytes, the list emptied before the request whatever its outcome,
// the library's return code.
int get_listed_results(RPC_CLIENT& rpc, ListedResults& list, bool active_only);
