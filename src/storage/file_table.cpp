#include "storage/file_table.h"

#include <cstdint>

#include "platform/file_status.h"

namespace {

// The index an output file key ends with, when it is written the way the
// watch writes it (decimal, no sign, no leading zero); -1 otherwise.
long long output_index(const std::string& suffix) {
    if (suffix.empty() || suffix.size() > 18) return -1;
    if (suffix.size() > 1 && suffix[0] == '0') return -1;
    long long index = 0;
    for (char c : suffix) {
        if (c < '0' || c > '9') return -1;
        index = index * 10 + (c - '0');
    }
    return index;
}

}  // namespace

void prune_file_table(TaskContext& ctx) {
    std::vector<std::string>& gone = ctx.lists.scratch;
    gone.clear();
    for (const auto& entry : ctx.tables.File) {
        double bytes = 0.0;
        if (!platform::file_size(entry.first, bytes)) gone.push_back(entry.first);
    }
    for (const std::string& path : gone) ctx.tables.File.erase(path);
}

std::string output_file_path(const std::string& project_dir, const std::string& result_name, long long index) {
    return project_dir + "/" + result_name + "_" + std::to_string(index);
}

void forget_output_files(Tables& tables, const std::string& result_name) {
    auto count = tables.Nb_file_result.find(result_name);
    const long long last = count == tables.Nb_file_result.end() ? 0 : count->second;
    // Walk the keys under "name_" rather than counting up to the stored
    // number, which a damaged cache file could make huge.
    const std::string prefix = result_name + "_";
    auto it = tables.Size_file_result.lower_bound(prefix);
    while (it != tables.Size_file_result.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        long long index = output_index(it->first.substr(prefix.size()));
        if (index >= 0 && index <= last) {
            it = tables.Size_file_result.erase(it);
        } else {
            ++it;
        }
    }
    if (count != tables.Nb_file_result.end()) tables.Nb_file_result.erase(count);
}
