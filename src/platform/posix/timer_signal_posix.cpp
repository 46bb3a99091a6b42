/*
 * Blocks SIGALRM in the constructing thread and restores that thread's earlier mask on
 * destruction, so both must happen on the same thread.
 */
#include "platform/timer_signal.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>

namespace platform {

static_assert(sizeof(sigset_t) <= 256, "signal mask does not fit");

TimerSignalBlock::TimerSignalBlock() {
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &timer, &previous);
    std::memcpy(saved_, &previous, sizeof previous);
}

TimerSignalBlock::~TimerSignalBlock() {
    sigset_t previous;
    std::memcpy(&previous, saved_, sizeof previous);
    // Restoring the whole mask, rather than unblocking SIGALRM, keeps it blocked if it already
    // was, as in nested scopes.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace platform
