// A finished result's final figures, whichever source holds them: the
// client's state (the state file, else the list of all results) while it
// holds the result, then what it kept once it let the result go (its
// recent results, its job log: client/kept_final_times.h).
#pragma once

#include <functional>
#include <string>

#include "client/kept_final_times.h"
#include "client/state_source.h"

// The figures of `name` from the state load_final_state (client_state.h)
// loaded; for a result the client no
// longer holds, the times it kept, which a line on standard error names,
// with no plan class (`kept_times` then true). `job_log` gives the path of
// the result's project job log (empty when unknown), asked only then. Never
// gone: a result nothing knows is `never`.
FinalState final_figures_of(ClientSession& session, KeptFinalTimes& kept, const std::string& name,
                            const std::function<std::string()>& job_log, FinalFigures& figures, bool& kept_times);
