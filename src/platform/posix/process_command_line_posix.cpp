#include "platform/process_command_line.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace platform {

// /proc/PID/cmdline: the arguments, each ended by a NUL.
bool process_command_line(int pid, std::vector<std::string>& args) {
    args.clear();
    if (pid <= 0) return false;
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    if (!file) return false;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || text.empty()) return false;  // empty: a zombie or a kernel thread
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

int current_process_id() { return static_cast<int>(::getpid()); }

}  // namespace platform
