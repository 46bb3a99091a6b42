// The real phases of a cycle, over the local client.
#pragma once

#include <memory>

#include "driver/cycle_phases.h"
#include "state/task_context.h"

// Declared but not defined here, which is enough because TaskPhases holds the session only through
// a unique_ptr.
struct ClientSession;

class TaskPhases : public CyclePhases {
public:
    explicit TaskPhases(TaskContext& ctx);
    // Needs its body where ClientSession is a complete type, since destroying client_ deletes the
    // session; moved into this header, it would not build.
    ~TaskPhases() override;

    ClientCheck check_client() override;
    void reset_client_state() override;
    bool write_host_description() override;
    void correction_factor() override;
    int get_active_results() override;
    void walk_active_results() override;
    void finish_sweep() override;
    void output_watch() override;
    int get_cc_status(int& network_suspend_reason) override;
    void close_observation() override;

private:
    TaskContext& ctx_;
    std::unique_ptr<ClientSession> client_;
};
