// The task's view of the local BOINC client: the records its GUI RPC
// requests fill, the client state document with the source it came from,
// and the working record through which the lookups take their inputs and
// deliver their answers. One session per process, used by the sampling
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/listed_result.h"
#include "gui_rpc_client.h"
#include "pugixml.hpp"
#include "state/task_context.h"

// The working values of the result being processed. Fields keep their last
// value from one result to the next; nothing clears them.
struct CurrentTask {
    std::string result_name;
    std::string wu_name;
    std::string project_url;
    std::string project_name;
    std::string app_name;
    std::string user_friendly_name;
    int32_t version_num = 0;
    std::string version_num_text;
    std::string platform;
    std::string plan_class;
    double received_time = 0.0;
    std::string received_time_text;
    std::string hostid_text;
    bool non_cpu_intensive = false;
    std::string file_path;
    double file_size = 0.0;
    double size_total = 0.0;
};

class StateIndex;   // lookup index over a loaded document (client/state_index.h)
class StateSource;  // what the loaded state answers (client/state_source.h)

// The client state of the current phase and where it came from.
struct ClientStateDoc {
    ClientStateDoc();
    ~ClientStateDoc();

    pugi::xml_document document;  // client_state.xml, empty after a failed load
    CC_STATE rpc_state;           // the latest get_state answer
    bool loaded = false;
    std::string source;           // "file", "rpc", or empty before the first load
    std::unique_ptr<StateIndex> index;  // built once per file load
    // rpc_state's work units by name, the first of each, made at the first
    // lookup after get_state refilled it: one scan per state, not per result.
    std::unordered_map<std::string_view, const WORKUNIT*> rpc_workunits;
    bool rpc_workunits_indexed = false;

    bool file_route() const { return source == "file"; }
};

struct ClientSession {
    explicit ClientSession(TaskContext& context);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    TaskContext& ctx;
    ClientStateDoc state;
    CurrentTask current;
    // How long a request waits for each part of the reply; 0 keeps the
    // library's own 30 seconds. Tests shorten it.
    int32_t reply_timeout_ms = 0;

    // Records filled by the requests; each keeps its last successful fill.
    CC_STATUS cc_status;
    HOST_INFO host_info;
    ListedResults active_results;
    ListedResults all_results;
    // all_results by name, the first of each, made at the first lookup
    // after get_all_results refilled it (find_listed_result).
    std::unordered_map<std::string_view, const ListedResult*> all_results_by_name;
    bool all_results_indexed = false;

    // What the state answers, from the source it was last loaded from
    // (the rpc source before any load).
    StateSource& answers();

private:
    std::unique_ptr<StateSource> file_answers_;
    std::unique_ptr<StateSource> rpc_answers_;
};
