// taskscope_bench: what the task costs at host scale and over a default
// run, side by side with what it costs BOINC's own boinccmd to ask the
// real client the same questions. See docs/benchmarks.md.
//
//   taskscope_bench [--sizes 100,1000,10000] [--rounds 3] [--reps 1] [--steady 3]
//                   [--peer-reps 5] [--cycles 180] [--work DIR] [--keep]
//                   [--no-peer] [--no-default-run] [--no-scale] [--no-rpc-route]
//                   [--wrap CMD] [--compare OTHER_BUILD_OF_THIS_PROGRAM]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "measure.h"
#include "peer_client.h"
#include "report.h"
#include "runs.h"
#include "task_child.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// Each number is read with atoi, which stops at the comma, and strchr then moves on to the next
// one: "100,1000" gives 100 and 1000. An empty text gives an empty list, a trailing comma adds
// nothing, and a piece that is not a number comes out as 0.
std::vector<int> parse_sizes(const char* text) {
    std::vector<int> sizes;
    for (const char* p = text; *p;) {
        sizes.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (comma == nullptr) break;
        p = comma + 1;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    // This mode has to be picked out before the options are parsed, because everything after
    // "--measure" is another program's command line and must reach it untouched. run_command in
    // measure.cpp starts this program this way.
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) return measure_command(argc - 2, argv + 2);
    // The child modes take their values by position and need the exact argument count. With any
    // other count the word falls through to the option loop, which does not know it, prints the
    // usage and returns 2.
    if (argc == 7 && (std::strcmp(argv[1], "--scale-child") == 0 || std::strcmp(argv[1], "--rpc-route-child") == 0)) {
        ChildArgs args;
        args.data_dir = argv[2];
        args.port = std::atoi(argv[3]);
        args.results = std::atoi(argv[4]);
        args.reps = std::atoi(argv[5]);
        args.steady = std::atoi(argv[6]);
        return std::strcmp(argv[1], "--scale-child") == 0 ? run_scale_child(args) : run_rpc_route_child(args);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--default-child") == 0 && argc == 5) {
        ChildArgs args;
        args.data_dir = argv[2];
        args.port = std::atoi(argv[3]);
        args.cycles = std::atoi(argv[4]);
        return run_default_child(args);
    }

    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i past the option's value so that the loop does not read it as an option. When the
        // value is missing it yields "", which atoi turns into 0 for the numeric options.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--sizes")
            options.sizes = parse_sizes(next());
        else if (a == "--rounds")
            options.rounds = std::atoi(next());
        else if (a == "--reps")
            options.reps = std::atoi(next());
        else if (a == "--steady")
            options.steady = std::atoi(next());
        else if (a == "--peer-reps")
            options.peer_reps = std::atoi(next());
        else if (a == "--cycles")
            options.cycles = std::atoi(next());
        else if (a == "--work")
            options.work = next();
        else if (a == "--keep")
            options.keep = true;
        else if (a == "--no-peer")
            options.peer = false;
        else if (a == "--no-default-run")
            options.default_run = false;
        else if (a == "--no-scale")
            options.scale = false;
        else if (a == "--no-rpc-route")
            options.rpc_route = false;
        else if (a == "--compare")
            options.compare = next();
        else if (a == "--wrap") {
            // "--wrap 'perf record -g -o /tmp/p.data'": words split on blanks
            std::string words = next();
            // The test end > at drops the empty pieces that repeated blanks leave: in "perf
            // record" the word "perf" ends at 4, the piece at 5 is empty and skipped, and "record"
            // starts at 6.
            for (size_t at = 0; at < words.size();) {
                size_t end = words.find(' ', at);
                if (end == std::string::npos) end = words.size();
                if (end > at) options.wrapper.push_back(words.substr(at, end - at));
                at = end + 1;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--sizes 100,1000,10000] [--rounds 3] [--reps 1] [--steady 3] [--peer-reps 5]\n"
                         "       [--cycles 180] [--work DIR] [--keep] [--no-peer] [--no-default-run] [--no-scale]\n"
                         "       [--no-rpc-route] [--wrap 'profiler command'] [--compare other_build]\n",
                         argv[0]);
            return 2;
        }
    }
    // The process id in the name keeps two benchmarks running at the same time out of each other's
    // directory.
    if (options.work.empty())
        options.work = (fs::temp_directory_path() / ("taskscope-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(options.work);
    // canonical needs an existing path, so the directory is created first. The absolute form stays
    // valid in children that run in another working directory.
    options.work = fs::canonical(options.work).string();

    // Every size is built first and measured in interleaved rounds, so a
    // busy spell of the machine does not land on one size alone.
    std::vector<ScaleFigures> sizes;
    if (options.scale) {
        std::vector<std::unique_ptr<SizeSetup>> setups;
        for (int n : options.sizes) setups.push_back(build_size(options, n));
        // The peer is measured once per size, ahead of the task's rounds and not interleaved with
        // them.
        if (options.peer && peer_available()) {
            for (auto& setup : setups) measure_peer(options, *setup);
        }
        for (int round = 0; round < options.rounds; ++round) {
            for (auto& setup : setups) run_task_round(options, *setup);
        }
        // Each setup is handed over to finish_size, so the entries of `setups` are not to be used
        // after this loop.
        for (auto& setup : setups) sizes.push_back(finish_size(options, std::move(setup)));
    }
    DefaultFigures run;
    // Keeps the round with the least total CPU. A round without figures never replaces one that
    // has them, while an empty `run` is replaced by whatever comes next: totals of 0.9, none and
    // 0.7 leave the 0.7 round.
    for (int round = 0; options.default_run && round < options.rounds; ++round) {
        DefaultFigures again = measure_default_run(options);
        if (run.task.empty() || (!again.task.empty() && again.task.at("total_cpu") < run.task.at("total_cpu"))) {
            run = again;
        }
    }
    // A null pointer tells the report that no default run was asked for.
    print_report(sizes, options.default_run ? &run : nullptr);
    if (!options.compare.empty()) print_comparison(sizes, options.compare);
    // Cleaning up comes last, after the reports are printed. The child modes and the usage error
    // return earlier, before a work directory is made.
    if (!options.keep) fs::remove_all(options.work);
    return 0;
}
