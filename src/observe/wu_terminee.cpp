/*
 * Fetches the final figures of a result and completes the table entries that wait for them.
 * Missing client state and a result not yet uploaded return early with their own codes, and only
 * found figures touch the tables.
 */
#include "observe/wu_terminee.h"

#include <cstdio>

#include "client/client_state.h"
#include "client/final_figures.h"
#include "observe/final_times_sources.h"
#include "observe/result_descriptor.h"
#include "state/diagnostics.h"

int wu_terminee(TaskContext& ctx, ClientSession& session, KeptFinalTimes& kept, const std::string& name) {
    if (!load_final_state(session)) {
        std::fprintf(stderr, "%s Erreur wu_terminee (chargement state)\n", msg_prefix());
        return kNoClientState;
    }

    Tables& tables = ctx.tables;
    auto result = tables.Result.find(name);
    const std::string descriptor = result == tables.Result.end() ? std::string() : result->second;

    FinalFigures figures;
    bool kept_times = false;
    // The job log is passed as a callable, so it is looked for only if final_figures_of asks for
    // it.
    const FinalState outcome = final_figures_of(
        session, kept, name, [&] { return job_log_of(tables, ctx.settings.data_dir, name); }, figures, kept_times);
    if (outcome == FinalState::later) return kResultNotUploaded;
    // Settled without figures: the tables and the pending upload total stay as they are.
    if (outcome != FinalState::found) return kResultSettled;
    // Times kept after the client let the result go come with the plan
    // class the result had when first seen.
    if (kept_times) {
        if (const auto fields = read_descriptor(descriptor)) figures.plan_class = fields->plan_class;
    }
    session.current.plan_class = figures.plan_class;

    if (tables.Duree.find(name) == tables.Duree.end())
        tables.Duree[name] = descriptor + ";" + figures.cpu + ";" + figures.elapsed;

    auto pending = ctx.lists.pending_upload.find(name);
    if (pending != ctx.lists.pending_upload.end()) {
        tables.Upload[name] = descriptor + ";" + pending->second + ";" + figures.cpu;
        // The total moves to Upload once; a further call finds nothing pending unless the file
        // sizes were measured again.
        ctx.lists.pending_upload.erase(pending);
    }

    // A completed Download no longer ends with ";" and is left alone.
    auto download = tables.Download.find(name);
    // A trailing ";" marks an open entry: "X;1000;" with plan class "mt" and CPU "52.1" becomes
    // "X;1000;mt;52.1". The empty test must precede back(), which is undefined on an empty string.
    if (download != tables.Download.end() && download->second != "inconnu" && !download->second.empty() &&
        download->second.back() == ';')
        download->second += figures.plan_class + ";" + figures.cpu;
    return kResultSettled;
}
