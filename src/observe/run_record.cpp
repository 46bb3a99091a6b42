/*
 * Prints a run record in one of two shapes, with or without the resources field, and lets the
 * ending alone tell a finish group from a closing record.
 */
#include "observe/run_record.h"

#include "state/number_text.h"

void write_run_record(TaskContext& ctx, const std::string& run_key, double cycles, const std::string* resources,
                      RunRecordEnd end) {
    const char* ending = end == RunRecordEnd::finish_group ? ";" : "";
    const int32_t t = ctx.counters.last_cycle_start;
    // A count of 12.7 is written as 12.
    const int32_t n = truncate_to_int32(cycles);
    if (resources != nullptr) {
        ctx.output.printf("%d;run;%s;%d;%s%s\n", t, run_key.c_str(), n, resources->c_str(), ending);
    } else {
        ctx.output.printf("%d;run;%s;%d%s\n", t, run_key.c_str(), n, ending);
    }
}
