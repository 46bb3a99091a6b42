/*
 * Measures the task's CPU, page faults and cache costs by driving its phases on a fake clock, and
 * passes the results to report_figure once the runs are over. Two entry points time cycles
 * directly with measured_cycle, where one TaskContext carries the tables from each cycle to the
 * next within a rep. The third goes through run_sampling_loop, with ScenarioPhases between the
 * loop and the real phases to note when a cycle starts. In all three, ask_parent has to come
 * before the cycle whose scene it sets.
 */
#include "task_child.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/client_state.h"
#include "driver/sampling_loop.h"
#include "driver/task_phases.h"
#include "measure.h"
#include "state/cache_file.h"
#include "state/checkpoint.h"
#include "state/diagnostics.h"
#include "support/fake_clock.h"

namespace bench {

namespace {

const int64_t kStart = 1700086400;  // a day after the synthetic results arrived

// The context keeps a pointer to the clock, so callers declare the clock first and it is destroyed
// last. Both file names are relative and land in the working directory.
void set_up_task(TaskContext& ctx, FakeClock& clock, const ChildArgs& args, bool test_mode) {
    ctx.clock = &clock;
    ctx.settings.data_dir = args.data_dir;
    ctx.settings.rpc_port = args.port;
    ctx.settings.cycle_seconds = 60;
    ctx.settings.cycle_count = args.cycles;
    ctx.settings.test_mode = test_mode;
    ctx.cache_path = "cache";
    ctx.counters.start_time = static_cast<int32_t>(clock.now());
    ctx.counters.last_new_wu = static_cast<int32_t>(clock.now()) - 3600;
    // measured_cycle never calls write_host_description, so the direct runs, which pass false, get
    // fixed host values here.
    if (!test_mode) {
        ctx.host.hostid = 1;
        ctx.host.p_model = "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz [Family 6 Model 106 Stepping 6]";
        ctx.host.p_ncpus = 64;
        ctx.host.system_ncpus = 64;
    }
    if (ctx.output.open("out", "wb") != 0) std::fprintf(stderr, "bench: cannot open out\n");
}

// Seconds of thread CPU, except faults. The parts need not add up to cycle, which also covers the
// reset, the correction factor and the flushes.
struct CycleCost {
    double cycle = 0.0;  // the whole cycle below
    double rpc = 0.0;    // the active results request
    double walk = 0.0;
    double sweep = 0.0;
    double save = 0.0;    // checkpoint and cache file
    double faults = 0.0;  // minor page faults: fresh memory touched
};

// One cycle of an established host, phase by phase as the sampling loop
// runs it, without the between-cycles watch.
CycleCost measured_cycle(TaskContext& ctx, TaskPhases& phases) {
    CycleCost cost;
    const double start = thread_cpu_seconds();
    const long faults = minor_faults();
    ctx.loop_time = ctx.now();
    ctx.counters.last_cycle_start = ctx.now();
    phases.reset_client_state();
    ctx.counters.cycles_done += 1;
    ctx.output.printf("%s cycle%d\n", msg_prefix(), ctx.counters.cycles_done);
    ctx.output.flush();
    ctx.output.flush();
    phases.correction_factor();
    double t = thread_cpu_seconds();
    const int status = phases.get_active_results();
    cost.rpc = thread_cpu_seconds() - t;
    // Without a list of active results the walk and the sweep are skipped and their costs stay 0;
    // the checkpoint is still saved.
    if (status != 0) {
        std::fprintf(stderr, "bench: get_active_results failed\n");
    } else {
        t = thread_cpu_seconds();
        phases.walk_active_results();
        cost.walk = thread_cpu_seconds() - t;
        t = thread_cpu_seconds();
        phases.finish_sweep();
        cost.sweep = thread_cpu_seconds() - t;
    }
    ctx.output.flush();
    ctx.loop_time = ctx.now();
    t = thread_cpu_seconds();
    if (save_checkpoint(ctx) != 0) std::fprintf(stderr, "bench: checkpoint failed\n");
    cost.save = thread_cpu_seconds() - t;
    cost.cycle = thread_cpu_seconds() - start;
    cost.faults = static_cast<double>(minor_faults() - faults);
    return cost;
}

// Returns -1 when stat fails, which keeps a missing file apart from an empty one at 0.
long file_bytes(const char* path) {
    struct stat status;
    return ::stat(path, &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// Wraps the real phases: at every cycle start the parent moves the
// synthetic host on, and the CPU used since the previous start is kept.
class ScenarioPhases : public CyclePhases {
public:
    ScenarioPhases(TaskContext& ctx, TaskPhases& inner) : ctx_(ctx), inner_(inner) {}

    ClientCheck check_client() override { return inner_.check_client(); }
    void reset_client_state() override {
        // Stamped before the request to the parent, so the CPU spent asking counts towards the
        // cycle now starting, not the one before.
        stamps.push_back(thread_cpu_seconds());
        // The count still holds the finished cycles, hence the + 1: after 4 cycles the parent is
        // asked for cycle 5. The request precedes the real reset so that the scene is set before
        // the phases look at it.
        ask_parent("cycle " + std::to_string(ctx_.counters.cycles_done + 1) + " " + std::to_string(ctx_.now()));
        inner_.reset_client_state();
    }
    bool write_host_description() override { return inner_.write_host_description(); }
    void correction_factor() override { inner_.correction_factor(); }
    int get_active_results() override { return inner_.get_active_results(); }
    void walk_active_results() override { inner_.walk_active_results(); }
    void finish_sweep() override { inner_.finish_sweep(); }
    void output_watch() override { inner_.output_watch(); }
    int get_cc_status(int& reason) override { return inner_.get_cc_status(reason); }
    void close_observation() override { inner_.close_observation(); }

    // One entry per cycle start; run_default_child appends the end of the loop, so that the last
    // cycle is bounded too.
    std::vector<double> stamps;

private:
    TaskContext& ctx_;
    TaskPhases& inner_;
};

}  // namespace

// The least of each phase over the reps, reported as "<cycle>_<phase>".
class CycleFigures {
public:
    void add(const CycleCost& c) {
        cycle_.push_back(c.cycle);
        rpc_.push_back(c.rpc);
        walk_.push_back(c.walk);
        sweep_.push_back(c.sweep);
        save_.push_back(c.save);
        faults_.push_back(c.faults);
    }
    // Each least is taken on its own, so the parts can come from different cycles and need not add
    // up. Cycles of 10 and 11 with requests of 4 and 3 are reported as 10 and 3.
    void report(const std::string& name) const {
        report_figure(name, least(cycle_));
        report_figure(name + "_rpc", least(rpc_));
        report_figure(name + "_walk", least(walk_));
        report_figure(name + "_sweep", least(sweep_));
        report_figure(name + "_save", least(save_));
        report_figure(name + "_faults", least(faults_));
    }

private:
    std::vector<double> cycle_, rpc_, walk_, sweep_, save_, faults_;
};

int run_scale_child(const ChildArgs& args) {
    CycleFigures first, steady, uploading, finish;
    std::vector<double> watch, save, load, state_load;
    long cache_bytes = 0;
    size_t followed = 0;
    bool all_seen = true;
    bool all_waited = true;
    bool all_finished = true;
    for (int rep = 0; rep < args.reps; ++rep) {
        {
            ask_parent("running");
            // A new clock and context for each rep: nothing reads the cache of the rep before into
            // them, so the first cycle meets every result as new.
            FakeClock clock(kStart);
            TaskContext ctx;
            set_up_task(ctx, clock, args, false);
            TaskPhases phases(ctx);

            first.add(measured_cycle(ctx, phases));
            all_seen = all_seen && static_cast<int>(ctx.tables.Result.size()) == args.results;
            for (int s = 0; s < args.steady; ++s) {
                clock.advance(60);
                steady.add(measured_cycle(ctx, phases));
            }
            for (int pass = 0; pass < 3; ++pass) {
                const double t = thread_cpu_seconds();
                phases.output_watch();
                watch.push_back(thread_cpu_seconds() - t);
            }
            for (int i = 0; i < 3; ++i) {
                const double t = thread_cpu_seconds();
                // Saved under a name of its own, because ctx.cache_path is "cache" and the two
                // cycles below save again. The load measurement further down needs the tables as
                // they are now, before the finish sweep.
                save_cache("cache.steady", ctx.tables, ctx.counters);
                save.push_back(thread_cpu_seconds() - t);
            }
            cache_bytes = file_bytes("cache.steady");
            followed = ctx.tables.Result.size();

            // Every result leaves the active list with its outputs still
            // uploading: the sweep keeps them all for a later look.
            ask_parent("uploading");
            clock.advance(60);
            uploading.add(measured_cycle(ctx, phases));
            all_waited = all_waited && ctx.tables.Result.size() == followed;

            ask_parent("finished");
            clock.advance(60);
            finish.add(measured_cycle(ctx, phases));
            all_finished = all_finished && ctx.tables.Result.empty();
        }
        {
            // What the sweep's first wu_terminee pays before any result: the
            // state file parsed and its results indexed. Measured with the
            // context above gone, after a first load, as a cycle finds memory.
            TaskContext ctx;
            ctx.settings.data_dir = args.data_dir;
            ClientSession probe(ctx);
            // The first of the four passes only warms memory and is dropped, which leaves 3
            // samples per rep.
            for (int i = 0; i < 4; ++i) {
                const double t = thread_cpu_seconds();
                if (load_client_state_file(probe)) find_result_node(probe, std::string());
                if (i > 0) state_load.push_back(thread_cpu_seconds() - t);
            }
        }
        // The task reads its cache once, at start-up, before anything else
        // is held: so here, with the context above gone.
        for (int i = 0; i < 3; ++i) {
            // New tables on each pass, made before the CPU time is read, so each load fills empty
            // ones and building them is not timed.
            Tables tables;
            RunCounters counters;
            const double t = thread_cpu_seconds();
            std::FILE* file = std::fopen("cache.steady", "r");
            if (file != nullptr) {
                load_cache(file, tables, counters);
                std::fclose(file);
            }
            load.push_back(thread_cpu_seconds() - t);
            // Also catches a file that did not open: the tables then stay empty and differ from
            // followed unless that is 0.
            all_seen = all_seen && tables.Result.size() == followed;
        }
    }
    first.report("first_sight");
    steady.report("steady");
    uploading.report("uploading");
    finish.report("finish");
    report_figure("state_load", least(state_load));
    report_figure("watch_pass", least(watch));
    report_figure("cache_save", least(save));
    report_figure("cache_load", least(load));
    report_figure("cache_bytes", static_cast<double>(cache_bytes));
    report_figure("all_seen", all_seen ? 1 : 0);
    report_figure("all_waited", all_waited ? 1 : 0);
    report_figure("all_finished", all_finished ? 1 : 0);
    report_figure("peak_rss_kib", static_cast<double>(peak_rss_kib()));
    return 0;
}

// Repeats the direct measurement with a single steady cycle per rep and no uploading scene, so 3
// reps give 3 steady samples. The rpc_ prefix keeps its figures apart from those of
// run_scale_child.
int run_rpc_route_child(const ChildArgs& args) {
    CycleFigures first, steady, finish;
    bool all_seen = true;
    bool all_finished = true;
    for (int rep = 0; rep < args.reps; ++rep) {
        ask_parent("running-rpc");
        FakeClock clock(kStart);
        TaskContext ctx;
        set_up_task(ctx, clock, args, false);
        TaskPhases phases(ctx);
        first.add(measured_cycle(ctx, phases));
        all_seen = all_seen && static_cast<int>(ctx.tables.Result.size()) == args.results;
        clock.advance(60);
        steady.add(measured_cycle(ctx, phases));
        ask_parent("finished-rpc");
        clock.advance(60);
        finish.add(measured_cycle(ctx, phases));
        all_finished = all_finished && ctx.tables.Result.empty();
    }
    first.report("rpc_first_sight");
    steady.report("rpc_steady");
    finish.report("rpc_finish");
    report_figure("rpc_all_seen", all_seen ? 1 : 0);
    report_figure("rpc_all_finished", all_finished ? 1 : 0);
    report_figure("rpc_peak_rss_kib", static_cast<double>(peak_rss_kib()));
    return 0;
}

// Goes through the loop once, with args.cycles as the cycle count; reps, steady and results play
// no part.
int run_default_child(const ChildArgs& args) {
    FakeClock clock(kStart);
    TaskContext ctx;
    set_up_task(ctx, clock, args, true);
    TaskPhases phases(ctx);
    ScenarioPhases scenario(ctx, phases);

    const double start = thread_cpu_seconds();
    run_sampling_loop(ctx, scenario);
    const double loop_end = thread_cpu_seconds();
    scenario.close_observation();
    const double end = thread_cpu_seconds();
    // Added after close_observation but read before it, so closing is not charged to the last
    // cycle. With 180 cycle starts there are 181 stamps and 180 differences.
    scenario.stamps.push_back(loop_end);

    std::vector<double> per_cycle;
    // Starts at 1 because each cost is the gap to the stamp before; a loop that began no cycle
    // leaves one stamp and no costs.
    for (size_t i = 1; i < scenario.stamps.size(); ++i)
        per_cycle.push_back(scenario.stamps[i] - scenario.stamps[i - 1]);
    double busiest = 0.0;
    for (double c : per_cycle) busiest = c > busiest ? c : busiest;
    report_figure("cycles", static_cast<double>(ctx.counters.cycles_done));
    report_figure("run_seconds", static_cast<double>(clock.now() - kStart));
    // Runs from before the loop to after closing, so it includes closing_cpu and whatever the loop
    // used before the first stamp.
    report_figure("total_cpu", end - start);
    report_figure("closing_cpu", end - loop_end);
    report_figure("first_cycle_cpu", per_cycle.empty() ? 0.0 : per_cycle.front());
    report_figure("median_cycle_cpu", median(per_cycle));
    report_figure("max_cycle_cpu", busiest);
    report_figure("peak_rss_kib", static_cast<double>(peak_rss_kib()));
    return 0;
}

}  // namespace bench
