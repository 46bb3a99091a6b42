// The parent's side of the benchmark: the synthetic hosts with their
// substitute client, the real client with boinccmd, and the task children
// driven through them. Each run's figures are kept for the report.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "synthetic_host.h"

class FakeClient;

namespace bench {

struct Options {
    std::vector<int> sizes{100, 1000, 10000};
    int rounds = 3;  // task children per size, interleaved across sizes
    int reps = 1;    // first sights per task child
    int steady = 3;  // steady cycles per first sight
    int peer_reps = 5;
    int cycles = 180;
    std::string work;
    bool keep = false;
    bool peer = true;
    bool default_run = true;
    bool scale = true;
    bool rpc_route = true;
    std::vector<std::string> wrapper;  // runs the task child under a profiler
    // Another build of this program (the Linux release's, say) whose task
    // children run in the same rounds as this build's, for the comparison.
    std::string compare;
};

struct ScaleFigures {
    int n = 0;
    double state_bytes = 0;
    std::map<std::string, double> task;   // figures of the task children, least of the rounds
    std::map<std::string, double> compared;  // the same of the compared build's children
    double get_tasks = 0, get_state = 0;  // boinccmd CPU, least of the runs
    double get_tasks_rss = 0, get_state_rss = 0;
    int peer_results = -1;
    bool peer_ok = false;
};

struct DefaultFigures {
    std::map<std::string, double> task;
    int finished = 0;
    int arrived = 0;
    double state_bytes = 0;
};

// A synthetic host of one size with its substitute client, kept for the
// rounds of task runs.
struct SizeSetup {
    SizeSetup();
    ~SizeSetup();
    std::string root;
    std::unique_ptr<SyntheticHost> host;
    std::vector<SyntheticResult> running;  // the "running" scene
    std::unique_ptr<FakeClient> client;
    ScaleFigures figures;
};

// Builds the synthetic host of `n` results and its substitute client.
std::unique_ptr<SizeSetup> build_size(const Options& options, int n);
// The real client on the same state, and boinccmd against it.
void measure_peer(const Options& options, SizeSetup& setup);
// One task child (and one on the rpc route); figures merged as the least.
void run_task_round(const Options& options, SizeSetup& setup);
// The figures gathered, and the host's files removed unless kept.
ScaleFigures finish_size(const Options& options, std::unique_ptr<SizeSetup> setup);

// A whole default run on a typical host.
DefaultFigures measure_default_run(const Options& options);

}  // namespace bench
