#include "driver/sampling_loop.h"

#include <cstdio>
#include <cstring>

#include "boinc_api.h"
#include "driver/header_records.h"
#include "state/checkpoint.h"
#include "state/diagnostics.h"

namespace {

int32_t seconds_since(int32_t now, int32_t then) {
    // The difference of two 32-bit times, wrapping as 32-bit arithmetic does.
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

void end_of_run_check(TaskContext& ctx, CyclePhases& phases) {
    int network_suspend_reason = 0;
    if (phases.get_cc_status(network_suspend_reason) != 0) {
        std::fprintf(stderr, "%s Erreur reception cc_status\n", msg_prefix());
        ctx.settings.cycle_count = ctx.counters.cycles_done + 1;
        ctx.counters.last_failed_request = ctx.now();
        return;
    }
    ctx.counters.last_failed_request = 0;
    if (network_suspend_reason != 0) {
        std::fprintf(stderr, "%s Activite reseau suspendue\n", msg_prefix());
        ctx.settings.cycle_count = ctx.counters.cycles_done + 1;
    }
}

// One cycle's phases; false when the host identity is still unknown and
// the cycle stops after its cycle line.
bool run_cycle(TaskContext& ctx, CyclePhases& phases) {
    RunCounters& counters = ctx.counters;
    counters.last_cycle_start = ctx.now();
    phases.reset_client_state();
    counters.cycles_done += 1;
    ctx.output.printf("%s cycle%d\n", msg_prefix(), counters.cycles_done);
    ctx.output.flush();

    if (!ctx.host.established() && !phases.write_host_description()) {
        counters.last_cycle_start = ctx.now();
        return false;
    }
    ctx.output.flush();
    phases.correction_factor();
    if (phases.get_active_results() != 0) {
        std::fprintf(stderr, "%s Erreur reception active_result\n", msg_prefix());
        counters.last_failed_request = ctx.now();
    } else {
        counters.last_failed_request = 0;
        phases.walk_active_results();
        phases.finish_sweep();
    }

    ctx.output.flush();
    boinc_fraction_done(fraction_done(counters.cycles_done, ctx.settings.cycle_count));
    ctx.loop_time = ctx.now();
    int saved = save_checkpoint(ctx);
    if (saved != 0) {
        std::fprintf(stderr, "%s checkpoint failed %s\n", msg_prefix(), std::strerror(saved));
    } else {
        boinc_checkpoint_completed();
    }

    ctx.loop_time = ctx.now();
    const int32_t watch_end = ctx.settings.cycle_seconds - 1;
    if (seconds_since(ctx.loop_time, counters.last_cycle_start) < watch_end) {
        do {
            phases.output_watch();
            ctx.loop_time = ctx.now();
            ctx.clock->sleep_ms(1000);
        } while (seconds_since(ctx.loop_time, counters.last_cycle_start) < watch_end);
    }
    return true;
}

}  // namespace

void cycle_zero_reset(Tables& tables) {
    tables.Active_project.clear();
    tables.Dl_app.clear();
    tables.Project.clear();
    tables.App.clear();
    tables.Platform.clear();
    tables.New_wu.clear();
    tables.New_wu_counted.clear();
}

void run_sampling_loop(TaskContext& ctx, CyclePhases& phases) {
    RunCounters& counters = ctx.counters;
    Settings& settings = ctx.settings;

    ctx.host.p_model.clear();
    if (counters.cycles_done == 0) cycle_zero_reset(ctx.tables);
    if (counters.cycles_done >= settings.cycle_count) end_of_run_check(ctx, phases);
    ctx.loop_time = ctx.now();

    while (counters.cycles_done < settings.cycle_count) {
        ctx.loop_time = ctx.now();
        if (seconds_since(ctx.loop_time, counters.last_cycle_start) < settings.cycle_seconds) {
            int64_t wait = static_cast<int64_t>(counters.last_cycle_start) + settings.cycle_seconds - ctx.loop_time;
            ctx.clock->sleep_ms(wait * 1000);
        } else if (!run_cycle(ctx, phases)) {
            continue;  // host identity unknown: straight back to the loop condition
        }
        if (counters.cycles_done >= settings.cycle_count) end_of_run_check(ctx, phases);
    }
}
