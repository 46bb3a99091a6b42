/*
 * Routes a request's status to one of two functions that share last_failed_request: a failure
 * prints a line and stores the current time, an answer resets it to 0.
 */
#include "state/request_outcome.h"

#include <cstdio>

#include "state/diagnostics.h"

void request_failed(TaskContext& ctx, const char* what, PrefixAt prefix) {
    if (prefix == PrefixAt::start) {
        std::fprintf(stderr, "%s Erreur reception %s\n", msg_prefix(), what);
    } else {
        std::fprintf(stderr, "Erreur reception %s (%s)\n", what, msg_prefix());
    }
    ctx.counters.last_failed_request = ctx.now();
}

void request_answered(TaskContext& ctx) { ctx.counters.last_failed_request = 0; }

bool request_outcome(TaskContext& ctx, int status, const char* what) {
    if (status != 0) {
        request_failed(ctx, what);
        return false;
    }
    request_answered(ctx);
    return true;
}
