// The real phases of a cycle: each call of the sampling loop handed to the
// subsystem that does the work, over the one client session of the run.
#include "driver/task_phases.h"

#include "client/client_identity.h"
#include "client/client_session.h"
#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "host/correction_factor.h"
#include "host/host_description.h"
#include "observe/close_observation.h"
#include "observe/finish_sweep.h"
#include "observe/output_watch.h"
#include "observe/walk.h"

// The one session made here serves every phase, so what one phase loads the next can use.
TaskPhases::TaskPhases(TaskContext& ctx) : ctx_(ctx), client_(std::make_unique<ClientSession>(ctx)) {}
// Defined where client_session.h is included, since deleting the session needs its complete type.
TaskPhases::~TaskPhases() = default;

ClientCheck TaskPhases::check_client() { return check_own_client(*client_); }
// The leading :: reaches the free function, which the member of the same name hides.
void TaskPhases::reset_client_state() { ::reset_client_state(*client_); }
bool TaskPhases::write_host_description() { return ::write_host_description(*client_); }
void TaskPhases::correction_factor() { correction_factor_step(ctx_); }
int TaskPhases::get_active_results() {
    // Clears only the loaded flag, so state loaded earlier in the cycle is not taken for fresh;
    // the document and index stay until a file load replaces them.
    invalidate_client_state(*client_);
    return ::get_active_results(*client_);
}
void TaskPhases::walk_active_results() { ::walk_active_results(ctx_, *client_); }
void TaskPhases::finish_sweep() { ::finish_sweep(ctx_, *client_); }
void TaskPhases::output_watch() { ::output_watch(ctx_, *client_); }
int TaskPhases::get_cc_status(int& network_suspend_reason) {
    int status = ::get_cc_status(*client_);
    // A failed request yields 0 rather than the reason left in the session by an earlier answer.
    network_suspend_reason = status == 0 ? client_->cc_status.network_suspend_reason : 0;
    return status;
}
void TaskPhases::close_observation() { ::close_observation(ctx_, *client_); }
