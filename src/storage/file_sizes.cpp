/*
 * Joins a directory to a checked file name and measures sizes; a refused name becomes an empty
 * path, for which measured_size returns none.
 */
#include "storage/file_sizes.h"

#include "platform/file_status.h"
#include "storage/data_dir.h"

std::string file_path_in(const std::string& dir, const std::string& name) {
    if (!is_plain_file_name(name)) return std::string();
    return dir + "/" + name;
}

std::optional<double> measured_size(const std::string& path) {
    double bytes = 0.0;
    if (path.empty() || !platform::file_size(path, bytes)) return std::nullopt;
    return bytes;
}
