/*
 * Turns a finished result's table entries into records, moving each value out and erasing its
 * entry, so a second call finds nothing left to write from them. The failure record is the
 * exception: it depends on the argument alone. The run record draws on Run and the resources list,
 * which share the key from run_key_of instead of the plain result name.
 */
#include "observe/finish_records.h"

#include <utility>

#include "observe/failure_record.h"
#include "observe/run_record.h"
#include "observe/walk_step.h"

namespace {

// Takes the entry of `key` out of `table`; false when there is none.
template <typename Table, typename Value>
bool take(Table& table, const std::string& key, Value& value) {
    auto found = table.find(key);
    if (found == table.end()) return false;
    // The value is moved out before the erase, which destroys the entry. When nothing is found,
    // the caller's value stays as it was, so it may be used only after a true return.
    value = std::move(found->second);
    table.erase(found);
    return true;
}

void write_finish_run_record(TaskContext& ctx, const std::string& result_name) {
    const std::string key = run_key_of(ctx.tables, result_name);
    double cycles = 0.0;
    // The Run entry decides whether there is a record at all; the resources text is taken only
    // once that entry was found, and may be missing without stopping the record.
    if (!take(ctx.tables.Run, key, cycles)) return;
    std::string resources;
    const bool known = take(ctx.lists.resources, key, resources);
    write_run_record(ctx, key, cycles, known ? &resources : nullptr, RunRecordEnd::finish_group);
}

}  // namespace

std::string work_unit_name(const std::string& result_name) {
    size_t last = result_name.rfind('_');
    return last == std::string::npos ? result_name : result_name.substr(0, last);
}

void write_finish_records(TaskContext& ctx, const std::string& name, const std::string& wu,
                          const std::optional<ResultEnd>& failure) {
    Tables& tables = ctx.tables;
    const int32_t t = ctx.counters.last_cycle_start;
    const char* w = wu.c_str();
    std::string value;

    // One string serves all the records in turn. Each use is guarded by its own take, so a value
    // left from the record before is never printed.
    if (take(tables.Upload, name, value)) ctx.output.printf("%d;upload;%s\n", t, value.c_str());
    // An unmeasured download ("inconnu") is dropped without a record.
    if (take(tables.Download, name, value) && value != "inconnu")
        ctx.output.printf("%d;download;%s\n", t, value.c_str());
    if (take(tables.Conso, name, value)) ctx.output.printf("%d;conso|%s;%s\n", t, w, value.c_str());
    if (take(tables.Check, name, value)) ctx.output.printf("%d;check|%s;%s\n", t, w, value.c_str());
    if (take(tables.Occupation, name, value)) ctx.output.printf("%d;occupation;%s\n", t, value.c_str());
    if (take(tables.Duree, name, value)) ctx.output.printf("%d;duree|%s;%s;\n", t, w, value.c_str());
    if (failure) write_failure_record(ctx, name, *failure);
    write_finish_run_record(ctx, name);
}
