/*
 * Tests whether another cycle fits before the deadline, and writes the record of an early end.
 */
#include "driver/run_end.h"

bool extension_too_late(const TaskContext& ctx) {
    const double deadline = ctx.init_data.computation_deadline;
    if (deadline <= 0) return false;
    // With 600-second cycles and a deadline of 10000, 5800 still fits and 5801 is too late.
    return static_cast<double>(ctx.clock->now()) + ctx.settings.cycle_seconds + kUploadMarginSeconds > deadline;
}

void write_run_end(TaskContext& ctx, const char* reason, const std::string& detail) {
    ctx.output.printf("%d;fin;%s;%s\n", ctx.counters.last_cycle_start, reason, detail.c_str());
    ctx.output.flush();
}
