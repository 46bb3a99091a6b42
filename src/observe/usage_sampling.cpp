/*
 * Adds the cycle's correction factor to an executing result's run count on every call. When the
 * next sampling time has passed, it also appends slot size, working set and CPU times to three
 * text tables, whose entries open with the descriptor and grow by one field per sample.
 */
#include "observe/usage_sampling.h"

#include "observe/walk_step.h"
#include "state/number_text.h"
#include "storage/slot_dir.h"

namespace {

// Appends one sample to a table entry that opens with the result descriptor.
void append_sample(TextTable& table, const std::string& result_name, const std::string& descriptor,
                   const std::string& sample) {
    auto entry = table.find(result_name);
    if (entry == table.end()) entry = table.emplace(result_name, descriptor).first;
    entry->second += ";" + sample;
}

}  // namespace

void usage_sampling(TaskContext& ctx, ClientSession& session, const ListedResult& result) {
    Tables& tables = ctx.tables;
    const std::string& name = session.current.result_name;
    tables.Run[run_key_of(tables, name)] += ctx.lists.correction_factor;

    if (tables.Ecart_releve.count(name) == 0) {
        // The interval is fixed at the first call as a thousandth of the expected total time: 3600
        // elapsed and 32400 remaining give 36. The due time of 0 makes the first sample immediate.
        tables.Ecart_releve[name] = (result.elapsed_time + result.estimated_cpu_time_remaining) / 1000;
        tables.Prochain_releve[name] = 0.0;
    }
    double& next_due = tables.Prochain_releve[name];
    if (!(static_cast<double>(ctx.loop_time) > next_due)) return;
    // Counted from now and not from the previous due time, so a late cycle causes no catch-up
    // samples.
    next_due = ctx.loop_time + tables.Ecart_releve[name];

    const std::string& descriptor = tables.Result[name];
    // Without a measured size only Occupation misses this sample, so the three series can differ
    // in length.
    if (std::optional<std::string> slot_kib = measure_slot_dir(ctx.lists.slot_text)) {
        append_sample(tables.Occupation, name, descriptor, *slot_kib);
    }
    // 64-bit samples: a working set of 2 GiB or more does not fit 32 bits.
    append_sample(tables.Conso, name, descriptor, number_text(truncate_to_int64(result.working_set_size_smoothed)));
    append_sample(tables.Check, name, descriptor,
                  number_text(truncate_to_int64(result.current_cpu_time)) + "|" +
                      number_text(truncate_to_int64(result.checkpoint_cpu_time)));
}
