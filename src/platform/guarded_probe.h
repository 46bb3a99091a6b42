// Runs one probe of the host (a GPU vendor's runtime, typically) so that a
// crash (an access violation, an illegal instruction, abort...) or a hang
// inside it cannot take the task down. The probe reports what it finds as
// frames, one at a time as it goes; every frame sent before a fault reaches
// the caller. Nothing the probe does (libraries it loads, memory, handlers)
// is left in the caller's process.
//
// The probe runs in a process of its own: a forked copy of the caller on
// POSIX, a fresh start of the same program on Windows. It is therefore a
// plain function of the program with a text argument, never a closure.
// On Windows it runs after the program's static objects are built but
// without main having run: it may rely on nothing main sets up.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Variables the probe's process gets over the task's own environment
// (name, value); the rest it inherits unchanged.
using ProbeEnvironment = std::vector<std::pair<std::string, std::string>>;

// The probe's side: each send delivers one frame, in order.
class ProbeChannel {
public:
    virtual ~ProbeChannel() = default;
    virtual void send(const std::string& frame) = 0;
};

using Probe = void (*)(const std::string& argument, ProbeChannel& channel);

enum class ProbeEnd {
    completed,  // the probe returned
    faulted,    // crashed, threw, or ended without returning
    timed_out,  // still running at the time limit, and stopped
    not_run,    // the guard itself could not be set up
};

// Runs `probe(argument, ...)`, handing each frame it sends to `receive` as
// it arrives. Frames of a probe that faulted or overran are delivered all
// the same.
ProbeEnd run_guarded_probe(Probe probe, const std::string& argument,
                           const std::function<void(const std::string&)>& receive,
                           std::chrono::milliseconds time_limit, const ProbeEnvironment& environment = {});

}  // namespace platform
