#include "driver/task_phases.h"

#include "client/client_session.h"
#include "observe/close_observation.h"
#include "observe/finish_sweep.h"
#include "observe/output_watch.h"
#include "observe/walk.h"

// Phases are wired in as their subsystems land; until then a phase that
// needs the client reports failure rather than pretending to have worked.

TaskPhases::TaskPhases(TaskContext& ctx) : ctx_(ctx), client_(std::make_unique<ClientSession>(ctx)) {}
TaskPhases::~TaskPhases() = default;

void TaskPhases::reset_client_state() {}
bool TaskPhases::write_host_description() { return false; }
void TaskPhases::correction_factor() { ctx_.lists.correction_factor = 1.0; }
int TaskPhases::get_active_results() { return -1; }
void TaskPhases::walk_active_results() { ::walk_active_results(ctx_, *client_); }
void TaskPhases::finish_sweep() { ::finish_sweep(ctx_, *client_); }
void TaskPhases::output_watch() { ::output_watch(ctx_, *client_); }
int TaskPhases::get_cc_status(int& network_suspend_reason) {
    network_suspend_reason = 0;
    return -1;
}
void TaskPhases::close_observation() { ::close_observation(ctx_, *client_); }
