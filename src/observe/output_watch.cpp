#include "observe/output_watch.h"

#include <algorithm>
#include <cstdint>

#include "client/client_state.h"
#include "observe/wu_terminee.h"
#include "platform/file_status.h"
#include "state/number_text.h"
#include "storage/data_dir.h"
#include "storage/file_table.h"

namespace {

// Sizes one result's output files; the count of files still present
// (the found mark), with the byte total including files already gone.
long long size_output_files(Tables& tables, const std::string& name, const std::string& dir, double& total) {
    total = 0.0;
    long long found = 0;
    // Widened so a damaged count cannot overflow the limit.
    for (long long j = 0; j < static_cast<long long>(tables.Nb_file_result[name]) + 1; ++j) {
        const std::string key = name + "_" + std::to_string(j);
        double bytes = 0.0;
        if (platform::file_size(output_file_path(dir, name, j), bytes)) {
            total += bytes;
            tables.Size_file_result[key] = bytes;
            found = j + 1;
        } else {
            // A file that already left keeps counting with its last size.
            auto remembered = tables.Size_file_result.find(key);
            if (remembered != tables.Size_file_result.end()) total += remembered->second;
        }
    }
    return found;
}

}  // namespace

void output_watch(TaskContext& ctx, ClientSession& session) {
    Tables& tables = ctx.tables;
    for (const auto& entry : tables.Result) {
        const std::string& name = entry.first;
        auto dir = tables.Dir.find(name);
        if (dir == tables.Dir.end()) continue;
        session.current.result_name = name;
        if (!is_plain_file_name(name)) continue;

        double total = 0.0;
        const long long found = size_output_files(tables, name, dir->second, total);
        int32_t& count = tables.Nb_file_result[name];
        if (found > 0) {
            ctx.lists.pending_upload[name] = size_text(total);
            if (count < found) count = static_cast<int32_t>(std::min<long long>(found, INT32_MAX));
            continue;
        }
        if (count > 0) {
            invalidate_client_state(session);
            if (wu_terminee(ctx, session, name) == 0) {
                tables.Dir.erase(dir);
                forget_output_files(tables, name);
            }
        }
    }
}
