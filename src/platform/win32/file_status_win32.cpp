/*
 * Asks the 64-bit stat for a file's size; on failure `bytes` keeps its old value.
 */
#include "platform/file_status.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

bool file_size(const std::string& path, double& bytes) {
    struct _stat64 status;
    if (::_stat64(path.c_str(), &status) != 0) return false;
    bytes = static_cast<double>(status.st_size);
    return true;
}

}  // namespace platform
