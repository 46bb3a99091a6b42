// A home of its own for a guarded probe's process: a folder in the working
// directory (the task's slot) that the process takes for its home and its
// cache, configuration, data and temporary folders. What a vendor runtime
// keeps there (a kernel cache, temporary files) stays in the slot instead
// of the home of the account the client runs as, and goes with the folder.
#pragma once

#include <string>

#include "platform/guarded_probe.h"

namespace platform {

class ProbeHome {
public:
    // Makes `name` in the working directory afresh (one left by a task
    // that was stopped goes first).
    explicit ProbeHome(const std::string& name);
    // Removes it and everything in it.
    ~ProbeHome();
    ProbeHome(const ProbeHome&) = delete;
    ProbeHome& operator=(const ProbeHome&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    // The variables that send a process there; none when there is no folder.
    ProbeEnvironment variables() const;

private:
    std::string path_;
};

}  // namespace platform
