// The peer the task is compared with: Debian's real BOINC client started
// in a throw-away data directory holding the synthetic host's state, and
// BOINC's own command-line tool asking it for its tasks and its state.
#pragma once

#include <string>
#include <sys/types.h>

#include "measure.h"

namespace bench {

class PeerClient {
public:
    // Starts `boinc` on `data_dir` (which holds client_state.xml and the
    // project files) and waits until it answers on `port`.
    PeerClient(const std::string& data_dir, int port);
    ~PeerClient();  // stops it by its pid
    PeerClient(const PeerClient&) = delete;
    PeerClient& operator=(const PeerClient&) = delete;

    bool ready() const { return ready_; }
    // Results the client holds, asked once over GUI RPC.
    int result_count() const;
    // One `boinccmd --host 127.0.0.1:<port> <command>`, its CPU from wait4.
    ChildUsage boinccmd(const std::string& command) const;

private:
    std::string data_dir_;
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

bool peer_available();  // boinc and boinccmd are installed

}  // namespace bench
