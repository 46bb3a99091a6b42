// Another process's command line, read through the operating system: the
// task reads its client's to find the GUI RPC port the client listens on.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments `pid` was started with, the program first; false (and
// `args` empty) when the process is gone or its command line cannot be read.
bool process_command_line(int pid, std::vector<std::string>& args);

// This process's id, as the client knows its tasks.
int current_process_id();

}  // namespace platform
