#include "observe/output_watch.h"

#include <algorithm>
#include <cstdint>

#include "client/client_state.h"
#include "observe/final_times_sources.h"
#include "observe/wu_terminee.h"
#include "state/number_text.h"
#include "storage/data_dir.h"
#include "storage/file_sizes.h"
#include "storage/file_table.h"

namespace {

// Sizes one result's output files; the count of files still present
// (the found mark), with the byte total including files already gone.
// `count` is the result's Nb_file_result entry, read again before every step.
long long size_output_files(Tables& tables, const std::string& name, const std::string& dir, const int32_t& count,
                            double& total) {
    total = 0.0;
    long long found = 0;
    const std::string key_stem = name + "_";
    const std::string path_stem = dir + "/" + key_stem;
    std::string key;
    std::string path;
    // Widened so a damaged count cannot overflow the limit.
    for (long long j = 0; j < static_cast<long long>(count) + 1; ++j) {
        const std::string index = std::to_string(j);
        key.assign(key_stem).append(index);
        path.assign(path_stem).append(index);  // output_file_path(dir, name, j)
        if (const std::optional<double> bytes = measured_size(path)) {
            total += *bytes;
            tables.Size_file_result[key] = *bytes;
            found = j + 1;
        } else {
            // A file that already left keeps counting with its last size.
            auto remembered = tables.Size_file_result.find(key);
            if (remembered != tables.Size_file_result.end()) total += remembered->second;
        }
    }
    return found;
}

// Moves `at` forward to the entry for `key`, or to where it would be.
// The watch visits Result in key order, and Dir and Nb_file_result share
// its keys: stepping along them costs less than a lookup per result.
template <typename Map>
typename Map::iterator step_to(Map& map, typename Map::iterator at, const std::string& key) {
    while (at != map.end() && at->first < key) ++at;
    return at;
}

}  // namespace

void output_watch(TaskContext& ctx, ClientSession& session) {
    Tables& tables = ctx.tables;
    // Any followed result may be the one whose outputs went: job logs are
    // read back to the earliest of them.
    KeptFinalTimes kept(session, [&] { return earliest_end(tables, nullptr); });
    auto dir = tables.Dir.begin();
    auto count_entry = tables.Nb_file_result.begin();
    for (const auto& entry : tables.Result) {
        const std::string& name = entry.first;
        dir = step_to(tables.Dir, dir, name);
        if (dir == tables.Dir.end() || dir->first != name) continue;
        session.current.result_name = name;
        if (!is_plain_file_name(name)) continue;

        // An absent count reads as 0 and is created.
        count_entry = step_to(tables.Nb_file_result, count_entry, name);
        if (count_entry == tables.Nb_file_result.end() || count_entry->first != name) {
            count_entry = tables.Nb_file_result.emplace_hint(count_entry, name, 0);
        }
        int32_t& count = count_entry->second;
        double total = 0.0;
        const long long found = size_output_files(tables, name, dir->second, count, total);
        if (found > 0) {
            ctx.lists.pending_upload[name] = size_text(total);
            if (count < found) count = static_cast<int32_t>(std::min<long long>(found, INT32_MAX));
            continue;
        }
        if (count > 0) {
            invalidate_client_state(session);
            // Outputs gone are outputs handed over: the watch forgets them
            // whatever the result's state; the sweep waits for the upload.
            if (wu_terminee(ctx, session, kept, name) != kNoClientState) {
                dir = tables.Dir.erase(dir);
                ++count_entry;  // forget_output_files takes the count away
                forget_output_files(tables, name);
            }
        }
    }
}
