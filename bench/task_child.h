// The task's side of the benchmark, run in a process of its own so that
// its CPU and peak memory are the task's alone: the substitute client and
// the synthetic host live in the parent, which changes the scene when the
// child asks. Figures go back to the parent as "figure" lines.
#pragma once

#include <string>

namespace bench {

struct ChildArgs {
    std::string data_dir;
    int port = 0;
    int results = 0;   // N, for the sanity checks
    int reps = 3;      // first-sight and finish measurements
    int steady = 5;    // steady cycles per rep
    int cycles = 180;  // default run
};

// One host size: first-sight cycle, steady cycles, watch pass, cache save
// and load, finish sweep. Scenes asked for: "running", "finished".
int run_scale_child(const ChildArgs& args);

// The same host with client_state.xml unreadable, so that every lookup
// takes the GUI RPC route: first sight, one steady cycle, finish sweep.
// Scenes asked for: "running-rpc", "finished-rpc".
int run_rpc_route_child(const ChildArgs& args);

// A whole default run through the real sampling loop with an injected
// clock. Scene asked for at every cycle start: "cycle <n> <time>".
int run_default_child(const ChildArgs& args);

}  // namespace bench
