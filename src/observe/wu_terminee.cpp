#include "observe/wu_terminee.h"

#include <cstdio>
#include <cstring>

#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "state/diagnostics.h"
#include "state/number_text.h"

namespace {

// The client's state number for a result whose outputs are uploaded.
constexpr int kStateFilesUploaded = 5;

struct FinalFigures {
    std::string cpu;
    std::string elapsed;
    std::string plan_class;
};

// The client state for this variant: the state file, else the list of all
// results, which is all the final figures need.
bool load_final_state(TaskContext& ctx, ClientSession& session) {
    ClientStateDoc& state = session.state;
    if (state.loaded) return true;
    if (load_client_state_file(session)) return true;
    if (get_all_results(session) == 0) {
        state.loaded = true;
        state.source = "rpc";
        ctx.counters.last_failed_request = 0;
        return true;
    }
    std::fprintf(stderr, "%s Erreur reception state\n", msg_prefix());
    ctx.counters.last_failed_request = ctx.now();
    return false;
}

// From client_state.xml: the times as the client wrote them.
bool figures_from_file(ClientSession& session, const std::string& name, FinalFigures& figures) {
    pugi::xml_node result = find_result_node(session, name);
    if (!result) return false;
    if (std::strcmp(result.child_value("state"), "5") != 0) return false;
    figures.cpu = result.child_value("final_cpu_time");
    figures.elapsed = result.child_value("final_elapsed_time");
    figures.plan_class = result.child_value("plan_class");
    return true;
}

// From the results list: the times in whole seconds.
bool figures_from_rpc(ClientSession& session, const std::string& name, FinalFigures& figures) {
    const ListedResult* result = find_listed_result(session, name);
    if (result == nullptr) return false;
    if (!result->ready_to_report || result->state != kStateFilesUploaded) return false;
    figures.cpu = number_text(truncate_to_int32(result->final_cpu_time));
    figures.elapsed = number_text(truncate_to_int32(result->final_elapsed_time));
    figures.plan_class = result->plan_class;
    return true;
}

}  // namespace

int wu_terminee(TaskContext& ctx, ClientSession& session, const std::string& name) {
    if (!load_final_state(ctx, session)) {
        std::fprintf(stderr, "%s Erreur wu_terminee (chargement state)\n", msg_prefix());
        return -1;
    }

    FinalFigures figures;
    bool found = session.state.file_route() ? figures_from_file(session, name, figures)
                                            : figures_from_rpc(session, name, figures);
    if (!found) return 0;
    session.current.plan_class = figures.plan_class;

    Tables& tables = ctx.tables;
    auto result = tables.Result.find(name);
    const std::string descriptor = result == tables.Result.end() ? std::string() : result->second;

    if (tables.Duree.find(name) == tables.Duree.end())
        tables.Duree[name] = descriptor + ";" + figures.cpu + ";" + figures.elapsed;

    auto pending = ctx.lists.pending_upload.find(name);
    if (pending != ctx.lists.pending_upload.end()) {
        tables.Upload[name] = descriptor + ";" + pending->second + ";" + figures.cpu;
        ctx.lists.pending_upload.erase(pending);
    }

    // A completed Download no longer ends with ";" and is left alone.
    auto download = tables.Download.find(name);
    if (download != tables.Download.end() && download->second != "inconnu" && !download->second.empty() &&
        download->second.back() == ';')
        download->second += figures.plan_class + ";" + figures.cpu;
    return 0;
}
