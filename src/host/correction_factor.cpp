/*
 * Compares the processors claimed by running tasks with the host's count and sets the factor
 * afresh at each call.
 */
#include "host/correction_factor.h"

#include <cstdio>

#include "state/diagnostics.h"
#include "state/number_text.h"

void correction_factor_step(TaskContext& ctx) {
    const int32_t n = ctx.host.system_ncpus;
    const double claimed = ctx.lists.running_cpu_sum;
    // The fraction goes before the comparison: on 4 processors, 8.5 gives m = 8 and factor 0.5,
    // while 4.9 gives 1.
    const int32_t m = truncate_to_int32(claimed);
    if (n > 0 && m > n) {
        ctx.lists.correction_factor = static_cast<double>(n) / m;
        std::fprintf(stderr, "%s facteur correction: %3f (%d/%3f)\n", msg_prefix(), ctx.lists.correction_factor, n,
                     claimed);
    } else {
        ctx.lists.correction_factor = 1.0;
    }
}
