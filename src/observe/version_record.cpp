/*
 * Prints one version record, stamped with the cycle's start time.
 */
#include "observe/version_record.h"

void write_version_record(TaskContext& ctx, const std::string& result_name, int version_num) {
    ctx.output.printf("%d;version;%s;%d\n", ctx.counters.last_cycle_start, result_name.c_str(), version_num);
}
