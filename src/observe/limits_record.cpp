/*
 * Writes one limits line per call. Each optional figure is turned into text first, so one that is
 * absent or not finite leaves its field empty and the line keeps its eight fields.
 */
#include "observe/limits_record.h"

#include <cmath>

#include "state/number_text.h"

namespace {

// "%f" would write "inf" or "nan", which no reader takes for a figure.
std::string figure_text(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? size_text(*value) : std::string();
}

}  // namespace

void write_limits_record(TaskContext& ctx, const std::string& result_name, const WorkUnitLimits& limits,
                         const std::optional<double>& flops) {
    // The temporary strings live until the end of this statement, so the c_str() pointers stay
    // valid during the call.
    ctx.output.printf("%d;limits;%s;%s;%s;%s;%s;%s\n", ctx.counters.last_cycle_start, result_name.c_str(),
                      figure_text(limits.fpops_est).c_str(), figure_text(limits.fpops_bound).c_str(),
                      figure_text(limits.memory_bound).c_str(), figure_text(limits.disk_bound).c_str(),
                      figure_text(flops).c_str());
}
