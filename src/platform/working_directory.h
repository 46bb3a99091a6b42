// The process's working directory, the slot the client runs the task in.
#pragma once

#include <string>

namespace platform {

// Empty when the directory cannot be read.
std::string working_directory();

}  // namespace platform
