/*
 * Takes a finished result's final figures from the client state, and turns to the times the client
 * kept only when the state no longer lists the result.
 */
#include "client/final_figures.h"

#include <cstdio>

#include "state/diagnostics.h"

FinalState final_figures_of(ClientSession& session, KeptFinalTimes& kept, const std::string& name,
                            const std::function<std::string()>& job_log, FinalFigures& figures, bool& kept_times) {
    kept_times = false;
    const FinalState held = session.answers().final_figures(name, figures);
    if (held != FinalState::gone) return held;

    const KeptTimes source = kept.find(name, job_log(), figures.cpu, figures.elapsed);
    // A result that ended in error and one found nowhere both end here, so callers stop waiting.
    if (source != KeptTimes::recent && source != KeptTimes::job_log) return FinalState::never;
    // Says which: the figures themselves look the same whatever their source.
    std::fprintf(stderr, "%s Temps finaux de %s: %s\n", msg_prefix(), name.c_str(),
                 source == KeptTimes::recent ? "old_results" : "job_log");
    kept_times = true;
    return FinalState::found;
}
