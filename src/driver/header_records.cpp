/*
 * Writes the records that open a process's output and computes the progress fraction of a cycle.
 */
#include "driver/header_records.h"

#include "state/diagnostics.h"

void write_header_records(TaskContext& ctx, int32_t cpu_mhz) {
    const Settings& s = ctx.settings;
    // The planned length wraps as 32-bit arithmetic does.
    int32_t planned = static_cast<int32_t>(static_cast<uint32_t>(s.cycle_count) * static_cast<uint32_t>(s.cycle_seconds));
    ctx.output.printf("%s method 3;%d\n", msg_prefix(), cpu_mhz);
    ctx.output.printf("Longueur_wu;%d\n", planned);
    ctx.output.printf("Credit_cycle;%f;%d\n", s.credit_per_cycle, s.cycle_count);
}

double fraction_done(int32_t cycles_done, int32_t cycle_count) {
    // The added 1 keeps the fraction below 1 after the last planned cycle: 4 of 4 gives 0.8. A
    // count of 0 divides by 1.
    float fraction = static_cast<float>(cycles_done) / static_cast<float>(cycle_count + 1);
    return static_cast<double>(fraction);
}
