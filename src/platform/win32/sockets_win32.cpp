#include "platform/sockets.h"

#include <winsock2.h>

namespace platform {

void start_sockets() {
    // Version 2.0; a failure shows later as failed connections.
    static bool started = false;
    if (started) return;
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

void set_receive_timeout(int socket, int32_t milliseconds) {
    // Windows takes the limit as a DWORD of milliseconds, not a timeval.
    DWORD limit = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                 sizeof limit);
}

}  // namespace platform
