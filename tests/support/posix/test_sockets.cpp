/*
 * POSIX side of the socket helpers: thin wrappers that hide interrupted polls and broken-pipe
 * signals from the servers' loops.
 */
#include "support/test_sockets.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace test_sockets {

void start() {}

void close_socket(int fd) { ::close(fd); }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

pollfd poll_entry(int fd, short events) { return pollfd{fd, events, 0}; }

int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    int ready = ::poll(fds, count, timeout_ms);
    // An interrupted poll counts as a timeout with nothing ready, so callers simply poll again.
    return ready < 0 && errno == EINTR ? 0 : ready;
}

int send_bytes(int fd, const char* data, size_t size) {
    // A vanished peer gives -1 here instead of ending the process.
    return static_cast<int>(::send(fd, data, size, MSG_NOSIGNAL));
}

void block_signals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace test_sockets
