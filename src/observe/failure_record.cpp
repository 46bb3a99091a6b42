#include "observe/failure_record.h"

#include <cmath>

#include "state/number_text.h"

namespace {

// "%f" would write "nan" or "inf", which no reader takes for a time.
std::string seconds_text(double seconds) { return time_text(std::isfinite(seconds) ? seconds : 0.0); }

}  // namespace

void write_failure_record(TaskContext& ctx, const std::string& result_name, const ResultEnd& failure) {
    const std::string state = failure.state ? number_text(static_cast<int32_t>(*failure.state)) : std::string();
    ctx.output.printf("%d;failure;%s;%d;%s;%s;%s\n", ctx.counters.last_cycle_start, result_name.c_str(),
                      failure.exit_status, state.c_str(), seconds_text(failure.cpu).c_str(),
                      seconds_text(failure.elapsed).c_str());
}
