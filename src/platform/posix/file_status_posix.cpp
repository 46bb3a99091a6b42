/*
 * Takes a path's size from stat, which follows symbolic links.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

namespace platform {

bool file_size(const std::string& path, double& bytes) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return false;
    // A double holds whole byte counts exactly up to 2^53.
    bytes = static_cast<double>(status.st_size);
    return true;
}

}  // namespace platform
