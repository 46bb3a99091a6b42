// The phases the sampling loop runs, in cycle order. The task wires the
// real ones (task_phases.h); loop tests substitute their own.
#pragma once

#include "client/client_identity.h"

class CyclePhases {
public:
    virtual ~CyclePhases() = default;

    // Whether the client answering is the one that started the task.
    virtual ClientCheck check_client() = 0;
    // At every cycle start: forget the previous cycle's client state.
    virtual void reset_client_state() = 0;
    // The host block; true once the host identity is established.
    virtual bool write_host_description() = 0;
    virtual void correction_factor() = 0;
    // Fresh client state, then the active results; 0 on success.
    virtual int get_active_results() = 0;
    virtual void walk_active_results() = 0;
    virtual void finish_sweep() = 0;
    // One pass of the between-cycles watch.
    virtual void output_watch() = 0;
    // The client's status; 0 on success, with its network suspend reason.
    virtual int get_cc_status(int& network_suspend_reason) = 0;
    // The closing sequence after the last cycle, up to its final flush.
    virtual void close_observation() = 0;
};
