/*
 * Settles from two sources, in a fixed order, whether a named result failed.
 */
#include "client/result_failure.h"

namespace {

// The client's result states that end a result without its outputs.
constexpr int kStateComputeError = 3;
constexpr int kStateAborted = 6;

}  // namespace

std::optional<ResultEnd> result_failure(ClientSession& session, KeptFinalTimes& kept, const std::string& name) {
    if (const std::optional<ResultEnd> held = session.answers().result_end(name)) {
        const bool failed = held->state == kStateComputeError || held->state == kStateAborted || held->exit_status != 0;
        // A result the state holds is settled here, even when it did not fail: state 5 with exit
        // status 0 gives nullopt, and kept is never asked.
        return failed ? held : std::nullopt;
    }
    const std::optional<ResultEnd> reported = kept.recent_end(name);
    if (reported && reported->exit_status != 0) return reported;
    return std::nullopt;
}
