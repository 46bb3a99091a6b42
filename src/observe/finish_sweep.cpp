#include "observe/finish_sweep.h"

#include <string_view>
#include <unordered_set>

#include "client/client_state.h"
#include "client/result_failure.h"
#include "observe/final_times_sources.h"
#include "observe/finish_records.h"
#include "observe/wu_terminee.h"
#include "storage/file_table.h"

namespace {

// The tracking entries of a finished result that no record takes away.
void forget_result(Tables& tables, const std::string& name) {
    tables.Delai.erase(name);
    tables.Dir.erase(name);
    tables.Ecart_releve.erase(name);
    tables.Prochain_releve.erase(name);
    forget_output_files(tables, name);
}

}  // namespace

void finish_sweep(TaskContext& ctx, ClientSession& session) {
    std::vector<std::string>& finished = ctx.lists.scratch;
    finished.clear();
    invalidate_client_state(session);

    // Views of the names in active_results, which nothing in the sweep refills.
    std::unordered_set<std::string_view> active;
    active.reserve(session.active_results.results.size());
    for (const ListedResult& result : session.active_results.results) active.insert(result.name);

    // What the client kept of results it let go, asked for once in the
    // sweep; its job logs read back to the earliest result not active.
    KeptFinalTimes kept(session, [&] {
        return earliest_end(ctx.tables, [&](const std::string& name) { return active.count(name) == 0; });
    });

    // Result is left whole during the pass and trimmed after it.
    for (const auto& entry : ctx.tables.Result) {
        const std::string& name = entry.first;
        if (active.count(name) != 0) continue;
        // No client state, or outputs not uploaded yet: everything stays
        // (in the cache file too) and the next sweep asks again.
        if (wu_terminee(ctx, session, kept, name) != kResultSettled) continue;

        const std::string wu = work_unit_name(name);
        session.current.result_name = name;
        session.current.wu_name = wu;
        write_finish_records(ctx, name, wu, result_failure(session, kept, name));
        forget_result(ctx.tables, name);
        finished.push_back(name);
    }
    for (const std::string& name : finished) ctx.tables.Result.erase(name);
}
