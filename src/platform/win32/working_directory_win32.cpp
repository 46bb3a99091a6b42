#include "platform/working_directory.h"

#include <windows.h>

#include <vector>

namespace platform {

std::string working_directory() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::string();
        // Too small: the length returned counts the terminating NUL.
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(length);
    }
}

}  // namespace platform
