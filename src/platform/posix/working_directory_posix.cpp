/*
 * Gets the current directory from getcwd, doubling the buffer until the path fits.
 */
#include "platform/working_directory.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string working_directory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Ends the retries for any lasting getcwd failure; the last size tried is 2 MiB.
        if (buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

}  // namespace platform
