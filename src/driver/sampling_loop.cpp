#include "driver/sampling_loop.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "boinc_api.h"
#include "driver/header_records.h"
#include "driver/run_end.h"
#include "state/checkpoint.h"
#include "state/diagnostics.h"
#include "state/request_outcome.h"

namespace {

int32_t seconds_since(int32_t now, int32_t then) {
    // The difference of two 32-bit times, wrapping as 32-bit arithmetic does.
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

// Extends the run by one cycle while the client cannot be reached or keeps
// its network suspended, unless that cycle would leave too little time
// before the deadline to upload and report the result.
void end_of_run_check(TaskContext& ctx, CyclePhases& phases) {
    int network_suspend_reason = 0;
    const char* waiting_for = nullptr;
    if (!request_outcome(ctx, phases.get_cc_status(network_suspend_reason), "cc_status")) {
        waiting_for = "client_injoignable";
    } else if (network_suspend_reason == 0) {
        return;
    } else {
        std::fprintf(stderr, "%s Activite reseau suspendue\n", msg_prefix());
        waiting_for = "reseau_suspendu";
    }
    if (extension_too_late(ctx)) {
        std::fprintf(stderr, "%s Fin avant l'echeance (%s)\n", msg_prefix(), waiting_for);
        write_run_end(ctx, "echeance", waiting_for);
        return;
    }
    ctx.settings.cycle_count = ctx.counters.cycles_done + 1;
}

// Before the first observation of each process: the client answering must
// be the one that started the task. False when the cycle stops here: no
// answer yet (tried again next cycle), or another client's answer, which
// ends the run without recording anything of that client.
bool own_client(TaskContext& ctx, CyclePhases& phases) {
    if (ctx.own_client_confirmed) return true;
    switch (phases.check_client()) {
        case ClientCheck::Own:
            request_answered(ctx);
            ctx.own_client_confirmed = true;
            return true;
        case ClientCheck::NoAnswer:
            request_failed(ctx, "active_result");
            return false;
        case ClientCheck::Other:
            break;
    }
    request_answered(ctx);
    std::fprintf(stderr, "%s Le client du port %d n'a pas lance cette tache: rien n'est observe\n", msg_prefix(),
                 ctx.settings.rpc_port);
    write_run_end(ctx, "autre_client", std::to_string(ctx.settings.rpc_port));
    ctx.other_client_answered = true;
    ctx.settings.cycle_count = ctx.counters.cycles_done;
    return false;
}

// One cycle's phases; false when the client or the host identity is still
// unknown and the cycle stops after its cycle line.
bool run_cycle(TaskContext& ctx, CyclePhases& phases) {
    RunCounters& counters = ctx.counters;
    counters.last_cycle_start = ctx.now();
    phases.reset_client_state();
    counters.cycles_done += 1;
    ctx.output.printf("%s cycle%d\n", msg_prefix(), counters.cycles_done);
    ctx.output.flush();

    if (!own_client(ctx, phases)) {
        counters.last_cycle_start = ctx.now();
        return false;
    }
    if (!ctx.host.established() && !phases.write_host_description()) {
        counters.last_cycle_start = ctx.now();
        return false;
    }
    ctx.output.flush();
    phases.correction_factor();
    if (request_outcome(ctx, phases.get_active_results(), "active_result")) {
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
    // Nothing to compare the client with: test mode, or started by hand.
    if (settings.test_mode || ctx.init_data.result_name[0] == '\0') ctx.own_client_confirmed = true;
    if (counters.cycles_done == 0) cycle_zero_reset(ctx.tables);
    if (counters.cycles_done >= settings.cycle_count) end_of_run_check(ctx, phases);
    ctx.loop_time = ctx.now();

    while (counters.cycles_done < settings.cycle_count) {
        ctx.loop_time = ctx.now();
        if (seconds_since(ctx.loop_time, counters.last_cycle_start) < settings.cycle_seconds) {
            int64_t wait = static_cast<int64_t>(counters.last_cycle_start) + settings.cycle_seconds - ctx.loop_time;
            ctx.clock->sleep_ms(wait * 1000);
        } else if (!run_cycle(ctx, phases)) {
            continue;  // client or host identity unknown: straight back to the loop condition
        }
        if (counters.cycles_done >= settings.cycle_count) end_of_run_check(ctx, phases);
    }
    // A process that observed nothing (restarted after its last cycle, or
    // never answered) checks before the closing sequence asks the client.
    if (!ctx.own_client_confirmed && !ctx.other_client_answered) own_client(ctx, phases);
}
