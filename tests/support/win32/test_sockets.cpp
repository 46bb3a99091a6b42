/*
 * Winsock side of the socket helpers, converting between the int descriptors of the shared
 * interface and SOCKET; start() has to run before the others.
 */
#include "support/test_sockets.h"

namespace test_sockets {

void start() {
    // A static local is initialised once, so repeated calls don't start Winsock again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

void close_socket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }

void set_nonblocking(int fd) {
    u_long on = 1;
    ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on);
}

pollfd poll_entry(int fd, short events) {
    pollfd entry{};
    entry.fd = static_cast<SOCKET>(fd);
    entry.events = events;
    return entry;
}

int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) { return ::WSAPoll(fds, count, timeout_ms); }

int send_bytes(int fd, const char* data, size_t size) {
    return ::send(static_cast<SOCKET>(fd), data, static_cast<int>(size), 0);
}

// Nothing to block: Windows has no POSIX signal masks.
void block_signals() {}

}  // namespace test_sockets
