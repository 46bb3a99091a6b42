// The file status query: whether a file exists and how large it is.
// Sizes are 64-bit on every platform, so files over 2 GiB measure right.
#pragma once

#include <string>

namespace platform {

// True when the status query succeeds for `path`; `bytes` then holds its
// size. `bytes` is left alone on failure.
bool file_size(const std::string& path, double& bytes);

}  // namespace platform
