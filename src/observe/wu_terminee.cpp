#include "observe/wu_terminee.h"

#include <cstdio>
#include <cstring>

#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "observe/final_times_sources.h"
#include "state/diagnostics.h"
#include "state/number_text.h"

namespace {

// The client's state number for a result whose outputs are uploaded.
constexpr int kStateFilesUploaded = 5;

// States from which a result can still reach kStateFilesUploaded: new,
// downloading, downloaded (its computation may not be over), uploading.
// Compute error (3), aborted (6) and upload failed (7) are final.
bool can_still_upload(int state) { return (state >= 0 && state <= 2) || state == 4; }

// The same for a state as client_state.xml writes it, compared as exact
// text like the "5" the figures need.
bool can_still_upload(const char* state_text) {
    return state_text[0] != '\0' && state_text[1] == '\0' && std::strchr("0124", state_text[0]) != nullptr;
}

// gone: the client no longer holds the result at all.
enum class Figures { found, later, never, gone };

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
Figures figures_from_file(ClientSession& session, const std::string& name, FinalFigures& figures) {
    pugi::xml_node result = find_result_node(session, name);
    if (!result) return Figures::gone;
    const char* state = result.child_value("state");
    if (std::strcmp(state, "5") != 0) return can_still_upload(state) ? Figures::later : Figures::never;
    figures.cpu = result.child_value("final_cpu_time");
    figures.elapsed = result.child_value("final_elapsed_time");
    figures.plan_class = result.child_value("plan_class");
    return Figures::found;
}

// From the results list: the times in whole seconds, once the client has
// them ready to report.
Figures figures_from_rpc(ClientSession& session, const std::string& name, FinalFigures& figures) {
    const ListedResult* result = find_listed_result(session, name);
    if (result == nullptr) return Figures::gone;
    if (can_still_upload(result->state)) return Figures::later;
    if (!result->ready_to_report || result->state != kStateFilesUploaded) return Figures::never;
    figures.cpu = number_text(truncate_to_int32(result->final_cpu_time));
    figures.elapsed = number_text(truncate_to_int32(result->final_elapsed_time));
    figures.plan_class = result->plan_class;
    return Figures::found;
}

// A result the client has let go: the times it kept, in the "%f" texts of
// the file route, and the plan class the result had when first seen.
Figures figures_kept(TaskContext& ctx, KeptFinalTimes& kept, const std::string& name, FinalFigures& figures) {
    const std::string job_log = job_log_of(ctx.tables, ctx.settings.data_dir, name);
    const KeptTimes source = kept.find(name, job_log, figures.cpu, figures.elapsed);
    if (source != KeptTimes::recent && source != KeptTimes::job_log) return Figures::never;
    // Says which: the figures themselves look the same whatever their source.
    std::fprintf(stderr, "%s Temps finaux de %s: %s\n", msg_prefix(), name.c_str(),
                 source == KeptTimes::recent ? "old_results" : "job_log");
    auto result = ctx.tables.Result.find(name);
    if (result != ctx.tables.Result.end()) {
        const size_t last = result->second.rfind(';');
        if (last != std::string::npos) figures.plan_class = result->second.substr(last + 1);
    }
    return Figures::found;
}

}  // namespace

int wu_terminee(TaskContext& ctx, ClientSession& session, KeptFinalTimes& kept, const std::string& name) {
    if (!load_final_state(ctx, session)) {
        std::fprintf(stderr, "%s Erreur wu_terminee (chargement state)\n", msg_prefix());
        return kNoClientState;
    }

    FinalFigures figures;
    Figures outcome = session.state.file_route() ? figures_from_file(session, name, figures)
                                                 : figures_from_rpc(session, name, figures);
    if (outcome == Figures::gone) outcome = figures_kept(ctx, kept, name, figures);
    if (outcome == Figures::later) return kResultNotUploaded;
    if (outcome == Figures::never) return kResultSettled;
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
    return kResultSettled;
}
